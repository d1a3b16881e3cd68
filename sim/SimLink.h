/* The messages between the IPMI device stand-in and the simulated RMC: one
 * SOCK_SEQPACKET message each, so one reply is one message. Plain C so the
 * stand-in can include it. */
#pragma once

/* Environment variable of the test equipment naming the simulator's socket. */
#define TYX_SIM_SOCKET_ENV "TYX_RMC_SIM_SOCKET"

/* Largest IPMI message: request data, or completion code plus reply data. */
#define TYX_SIM_MAX_MESSAGE 272

/* First byte of every message a client sends. */
#define TYX_SIM_KIND_REQUEST 'I' /* an IPMI request */
#define TYX_SIM_KIND_CONTROL 'C' /* a control line; answered with "ok" or "error: ..." */

/* IPMI request: kind, msgid (8 bytes, opaque, echoed), netfn, cmd, lun, then
 * the request data (0 to TYX_SIM_MAX_MESSAGE bytes). */
#define TYX_SIM_REQ_MSGID 1
#define TYX_SIM_REQ_NETFN 9
#define TYX_SIM_REQ_CMD 10
#define TYX_SIM_REQ_LUN 11
#define TYX_SIM_REQ_HEADER 12

/* IPMI reply: msgid (echoed), response netfn, cmd, lun, then the message as
 * the driver hands it out: completion code and reply data (1 to
 * TYX_SIM_MAX_MESSAGE bytes). */
#define TYX_SIM_REP_MSGID 0
#define TYX_SIM_REP_NETFN 8
#define TYX_SIM_REP_CMD 9
#define TYX_SIM_REP_LUN 10
#define TYX_SIM_REP_HEADER 11
