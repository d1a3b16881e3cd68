#pragma once

#include <cstdio>
#include <string>

// The operator's tool: sends a test event, a JSON event packet or a JSON
// event file to the running daemon over its FIFO and prints the outcome.
// Everything for the operator goes to out (stdout in the program).

// Results of one request.
inline constexpr int requestAnswered = 0;  // the daemon answered: sent
inline constexpr int requestFailed = -1;   // not prepared or not exchanged
inline constexpr int requestRefused = -2;  // refused by the JSON pre-check
inline constexpr int requestNotSent = -3;  // the daemon answered: not sent

// Kinds of request.
inline constexpr int requestJsonFile = 0;
inline constexpr int requestJsonPacket = 1;
inline constexpr int requestTestEvent = 2;

// The program: options in command-line order, the mode from "CliMode".
// Exit status 1 when a request failed, was refused or was not sent; 0
// otherwise, usage errors included.
int tyxCliMain(int argc, char* argv[], FILE* out);

// Sends one request of kind (a file name, a JSON text or a test-event
// request) and prints the daemon's answer; one of the results above.
int sendRequestToServer(int kind, const std::string& text, FILE* out);

// Whether a JSON event may be sent: an object of more than one member with
// the members every event document has (and "PhysicalLocation" for
// Ethernet and Fibre Channel ids). Prints why when it may not.
bool validateTestEventJson(const std::string& text, FILE* out);
