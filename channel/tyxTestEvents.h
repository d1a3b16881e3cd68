#pragma once

// Test events raised by the test-event server, on its thread, one request
// at a time. Each travels the event road and has been delivered or dropped
// when the call returns.

// Raises the test event of a request text: an event id, optionally a blank
// and a physical location. An id without an event type writes
// "Invalid eventId." to the daemon's standard output.
void sendTestEventWithEventId(const char* request);

// Raises the general test event: the enabled resource modules and those of
// them whose managers report themselves running (asked in the order 1, 2,
// 3, 0, which can take the managers' retry waits).
void generateTestEvent(int eventId);

// True when text parses to a value of more than one member or element.
bool jsonValidate(const char* text);

// Sends text to the RMC as "MPEventGen": 0 taken, 1 failed.
int sendToRMC(const char* text);
