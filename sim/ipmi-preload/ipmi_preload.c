/* IPMI device stand-in, loaded with LD_PRELOAD into a process under test.
 *
 * An open of "/dev/ipmi0" hands back one end of a SOCK_SEQPACKET connection
 * to the simulated RMC (socket named by TYX_RMC_SIM_SOCKET); the driver's
 * IPMICTL_SEND_COMMAND and IPMICTL_RECEIVE_MSG_TRUNC on that descriptor are
 * served over it with the driver's checks and errors, and poll/select work on
 * the socket as they do on the device. Everything else passes to the next
 * definition.
 *
 * Plain C with no load-time work: it is inherited by every shell the process
 * starts. */
#undef _FORTIFY_SOURCE
#define _GNU_SOURCE

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/ipmi.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include "sim/SimLink.h"

/* The driver's published records on amd64; the daemon and this stand-in must
 * agree with the kernel on them. */
_Static_assert(sizeof(struct ipmi_req) == 40, "ipmi_req layout");
/* The records are used in place as the caller passed them, and the send and receive paths read and
   fill their fields directly, so a different layout would make them touch the wrong bytes. */
_Static_assert(sizeof(struct ipmi_recv) == 48, "ipmi_recv layout");
_Static_assert(sizeof(struct ipmi_msg) == 16, "ipmi_msg layout");
_Static_assert(sizeof(struct ipmi_system_interface_addr) == 8, "system interface address layout");
/* An ioctl number carries its record's size in bits 16 to 29: 0x28 here is the 40 bytes of
   ipmi_req, and 0x30 in the next number is the 48 bytes of ipmi_recv. */
_Static_assert(IPMICTL_SEND_COMMAND == 0x8028690D, "IPMICTL_SEND_COMMAND number");
_Static_assert(IPMICTL_RECEIVE_MSG_TRUNC == 0xC030690B, "IPMICTL_RECEIVE_MSG_TRUNC number");
/* The message buffers below mix the header offsets of SimLink.h with the kernel's limit, so both
   sides must mean the same longest message. */
_Static_assert(IPMI_MAX_MSG_LENGTH == TYX_SIM_MAX_MESSAGE, "message size");

/* The dynamic linker can bind the process's calls to these functions only if they are exported,
   even when the library is built with hidden visibility. */
#define EXPORT __attribute__((visibility("default")))

/* Paths are compared as text, so another spelling of the same node goes on to the next definition. */
static const char device_path[] = "/dev/ipmi0";

/* Descriptors that are connections to the simulator. */
#define MAX_TRACKED_FD 65536
/* Indexed by descriptor number: open_device sets an entry, close clears it and ioctl reads it. The
   entries are atomic because threads of the process may do this at the same time without a lock. */
static atomic_uchar simulated[MAX_TRACKED_FD];

/* Prints one line to standard error and aborts; it does not return, so callers need no error path
   after it. A null detail leaves out the colon too, because both parts then get length 0. */
static void die(const char* what, const char* detail)
{
    static const char prefix[] = "tyx IPMI stand-in: ";
    struct iovec parts[] = {
        { (void*)prefix, sizeof prefix - 1 },
        { (void*)what, strlen(what) },
        { (void*)": ", detail ? 2 : 0 },
        { (void*)(detail ? detail : ""), detail ? strlen(detail) : 0 },
        { (void*)"\n", 1 },
    };
    /* One writev keeps the line in a single call and needs no stdio state. Its result does not
       matter, as the process ends next. */
    ssize_t ignored = writev(STDERR_FILENO, parts, sizeof parts / sizeof parts[0]);
    (void)ignored;
    abort();
}

/* The next definition of name, looked up on first use. */
static void* next_symbol(_Atomic(void*)* slot, const char* name)
{
    /* The acquire load pairs with the release store below. Two threads may both find the slot
       empty and look the name up; they store the same pointer, so no lock is needed. */
    void* fn = atomic_load_explicit(slot, memory_order_acquire);
    if (!fn) {
        /* RTLD_NEXT searches the objects loaded after this one. A plain lookup by name could find
           the function defined here, and the call would recurse without end. */
        fn = dlsym(RTLD_NEXT, name);
        if (!fn)
            die("no next definition of", name);
        atomic_store_explicit(slot, fn, memory_order_release);
    }
    return fn;
}

/* Defines next_<name>(), each with its own static slot, so every function is looked up once and on
   its own. The name is also turned into the string given to dlsym. */
#define NEXT(name, type)                                                                                     \
    static type next_##name(void)                                                                            \
    {                                                                                                        \
        static _Atomic(void*) slot;                                                                          \
        return (type)next_symbol(&slot, #name);                                                              \
    }

/* The pointer types stay variadic where the real functions are, so that calls through them follow
   the variadic calling convention. */
typedef int (*open_fn)(const char*, int, ...);
typedef int (*openat_fn)(int, const char*, int, ...);
typedef int (*open2_fn)(const char*, int);
typedef int (*openat2_fn)(int, const char*, int);
typedef int (*close_fn)(int);
typedef int (*ioctl_fn)(int, unsigned long, ...);

NEXT(open, open_fn)
NEXT(open64, open_fn)
NEXT(openat, openat_fn)
NEXT(openat64, openat_fn)
NEXT(__open_2, open2_fn)
NEXT(__open64_2, open2_fn)
NEXT(__openat_2, openat2_fn)
NEXT(__openat64_2, openat2_fn)
NEXT(close, close_fn)
NEXT(ioctl, ioctl_fn)

static int is_simulated(int fd)
{
    /* The range check comes first because fd is an array index and can be any number the caller
       passes to ioctl, -1 included. */
    return fd >= 0 && fd < MAX_TRACKED_FD && atomic_load(&simulated[fd]);
}

static int is_device(const char* path)
{
    return path && strcmp(path, device_path) == 0;
}

static int needs_mode(int flags)
{
    /* O_TMPFILE contains the O_DIRECTORY bit, so the whole mask is compared; a test for any common
       bit would take a plain O_DIRECTORY open for one that passes a mode. */
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
}

/* A connection to the simulator in place of the device. Without one the
 * process would go on to load kernel modules and make device nodes, so an
 * unreachable simulator ends it. */
static int open_device(int flags)
{
    /* The variable is read at each open of the device, not at load time, so a process that never
       opens the device runs without it. */
    const char* path = getenv(TYX_SIM_SOCKET_ENV);
    if (!path || !*path)
        die("cannot open /dev/ipmi0: " TYX_SIM_SOCKET_ENV " is not set", NULL);
    struct sockaddr_un address = { .sun_family = AF_UNIX };
    /* The test is >= because the terminating zero byte must fit as well: with the 108 bytes of
       sun_path on Linux, 107 characters are the most that pass. The strcpy below relies on it. */
    if (strlen(path) >= sizeof address.sun_path)
        die("simulator socket path too long", path);
    strcpy(address.sun_path, path);

    /* SOCK_SEQPACKET keeps message boundaries, so one send is one request and one recv is one
       reply, with no length field needed. Of the open flags, just O_CLOEXEC is carried over to the
       socket. */
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | ((flags & O_CLOEXEC) ? SOCK_CLOEXEC : 0), 0);
    if (fd < 0)
        die("cannot make a socket for /dev/ipmi0", strerror(errno));
    if (connect(fd, (struct sockaddr*)&address, sizeof address) != 0) {
        /* errno is saved before other library calls can change it. */
        int error = errno;
        /* Large enough for the fixed text and the path, whose length was checked above. */
        static char text[160 + sizeof address.sun_path];
        strcpy(text, "cannot reach the simulated RMC at ");
        strcat(text, path);
        die(text, strerror(error));
    }
    /* A higher number has no entry in the table, so later ioctl calls on it would go to the real
       ioctl on a socket. Ending here makes the cause visible. */
    if (fd >= MAX_TRACKED_FD)
        die("descriptor number too high for /dev/ipmi0", NULL);
    /* Marked before the number is returned, so the caller's first ioctl on it is already served
       here. */
    atomic_store(&simulated[fd], 1);
    return fd;
}

/* The mode argument is there only when the flags ask for one. */
#define READ_MODE(mode, flags)                                                                               \
    mode_t mode = 0;                                                                                         \
    if (needs_mode(flags)) {                                                                                 \
        va_list ap;                                                                                          \
        va_start(ap, flags);                                                                                 \
        mode = va_arg(ap, mode_t);                                                                           \
        va_end(ap);                                                                                          \
    }

/* The device check comes before the mode is read, since open_device has no use for one. When the
   flags ask for no mode, 0 is passed on in its place. */
#define OPEN_INTERPOSER(name)                                                                                \
    EXPORT int name(const char* path, int flags, ...)                                                        \
    {                                                                                                        \
        if (is_device(path))                                                                                 \
            return open_device(flags);                                                                       \
        READ_MODE(mode, flags)                                                                               \
        return next_##name()(path, flags, mode);                                                             \
    }

/* dirfd plays no part in the device check: the path is absolute, and openat ignores dirfd for
   absolute paths. */
#define OPENAT_INTERPOSER(name)                                                                              \
    EXPORT int name(int dirfd, const char* path, int flags, ...)                                             \
    {                                                                                                        \
        if (is_device(path))                                                                                 \
            return open_device(flags);                                                                       \
        READ_MODE(mode, flags)                                                                               \
        return next_##name()(dirfd, path, flags, mode);                                                      \
    }

OPEN_INTERPOSER(open)
OPEN_INTERPOSER(open64)
OPENAT_INTERPOSER(openat)
OPENAT_INTERPOSER(openat64)

EXPORT int __open_2(const char* path, int flags)
{
    /* glibc's fortified headers can turn an open without a mode into a call of this entry point,
       so replacing open alone would miss programs built that way. */
    return is_device(path) ? open_device(flags) : next___open_2()(path, flags);
}

EXPORT int __open64_2(const char* path, int flags)
{
    return is_device(path) ? open_device(flags) : next___open64_2()(path, flags);
}

EXPORT int __openat_2(int dirfd, const char* path, int flags)
{
    return is_device(path) ? open_device(flags) : next___openat_2()(dirfd, path, flags);
}

EXPORT int __openat64_2(int dirfd, const char* path, int flags)
{
    return is_device(path) ? open_device(flags) : next___openat64_2()(dirfd, path, flags);
}

EXPORT int close(int fd)
{
    /* Forget the descriptor before it is released, so a number reused by
     * another thread's open is never taken for ours. */
    if (fd >= 0 && fd < MAX_TRACKED_FD)
        atomic_store(&simulated[fd], 0);
    return next_close()(fd);
}

static int fail(int error)
{
    /* Reports an error the way ioctl does, with -1 and errno, so callers can return its result
       directly. */
    errno = error;
    return -1;
}

/* IPMICTL_SEND_COMMAND: only requests to the BMC's system interface. */
static int send_command(int fd, const struct ipmi_req* req)
{
    if (!req || !req->addr)
        return fail(EFAULT);
    /* The lower bound guarantees that the memcpy below reads only bytes the caller says are there. */
    if (req->addr_len < sizeof(struct ipmi_system_interface_addr) || req->addr_len > sizeof(struct ipmi_addr))
        return fail(EINVAL);
    struct ipmi_system_interface_addr address;
    memcpy(&address, req->addr, sizeof address);
    if (address.addr_type != IPMI_SYSTEM_INTERFACE_ADDR_TYPE || address.channel != IPMI_BMC_CHANNEL)
        return fail(EINVAL);
    /* Checked before anything is copied, as the local message buffer holds at most this many data
       bytes after its header. */
    if (req->msg.data_len > IPMI_MAX_MSG_LENGTH)
        return fail(EMSGSIZE);
    /* Length and pointer must agree: a pointer with length 0 gives EINVAL, a length without a
       pointer gives EFAULT, and no pointer with length 0 is a valid request without data. */
    if (req->msg.data_len == 0 && req->msg.data)
        return fail(EINVAL);
    if (req->msg.data_len > 0 && !req->msg.data)
        return fail(EFAULT);

    unsigned char message[TYX_SIM_REQ_HEADER + IPMI_MAX_MSG_LENGTH];
    message[0] = TYX_SIM_KIND_REQUEST;
    memcpy(message + TYX_SIM_REQ_MSGID, &req->msgid, sizeof req->msgid);
    message[TYX_SIM_REQ_NETFN] = req->msg.netfn;
    message[TYX_SIM_REQ_CMD] = req->msg.cmd;
    message[TYX_SIM_REQ_LUN] = address.lun;
    if (req->msg.data_len)
        memcpy(message + TYX_SIM_REQ_HEADER, req->msg.data, req->msg.data_len);
    size_t length = TYX_SIM_REQ_HEADER + req->msg.data_len;
    ssize_t sent;
    /* A signal may interrupt the send before anything has gone out, so it is repeated.
       MSG_NOSIGNAL turns a vanished simulator into an error, here EIO, instead of a SIGPIPE that
       would kill the process. */
    do
        sent = send(fd, message, length, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == (ssize_t)length ? 0 : fail(EIO);
}

/* IPMICTL_RECEIVE_MSG_TRUNC: never blocks. A reply is looked at first and
 * consumed only when it was handed out, whole or cut to the buffer. */
static int receive_message(int fd, struct ipmi_recv* recv_)
{
    if (!recv_)
        return fail(EFAULT);
    /* The extra byte exposes an oversized message: recv cuts a packet to the buffer, so without it
       a message that is too long would look exactly like one of the greatest length. */
    unsigned char message[TYX_SIM_REP_HEADER + IPMI_MAX_MSG_LENGTH + 1];
    /* MSG_PEEK leaves the reply queued, so a call that fails on a bad address or data pointer
       below can be repeated and still gets it. */
    ssize_t got = recv(fd, message, sizeof message, MSG_PEEK | MSG_DONTWAIT);
    if (got < 0)
        return fail(errno == EAGAIN || errno == EWOULDBLOCK ? EAGAIN : EIO);
    if (got == 0)
        return fail(EIO); /* the simulator has gone */
    if (got <= TYX_SIM_REP_HEADER || got > TYX_SIM_REP_HEADER + IPMI_MAX_MSG_LENGTH) {
        /* A malformed message is taken off the queue before the error is returned; left there, it
           would be peeked at again by every later call and block the replies behind it. */
        ssize_t ignored = recv(fd, message, sizeof message, MSG_DONTWAIT);
        (void)ignored;
        return fail(EIO);
    }

    struct ipmi_system_interface_addr address = {
        .addr_type = IPMI_SYSTEM_INTERFACE_ADDR_TYPE,
        .channel = IPMI_BMC_CHANNEL,
        .lun = message[TYX_SIM_REP_LUN],
    };
    if (recv_->addr_len < sizeof address)
        return fail(EINVAL);
    if (!recv_->addr)
        return fail(EFAULT);
    unsigned length = (unsigned)got - TYX_SIM_REP_HEADER;
    int result = 0;
    /* With 10 data bytes waiting and room for 4, the caller gets the first 4, data_len 4 and
       EMSGSIZE; the other 6 are lost, as the reply is consumed below. */
    if (length > recv_->msg.data_len) {
        length = recv_->msg.data_len;
        result = EMSGSIZE;
    }
    if (length && !recv_->msg.data)
        return fail(EFAULT);

    /* All checks that leave the reply queued are behind us, so this second read, without MSG_PEEK,
       removes it. */
    ssize_t ignored = recv(fd, message, sizeof message, MSG_DONTWAIT);
    (void)ignored;
    memcpy(recv_->addr, &address, sizeof address);
    recv_->addr_len = sizeof address;
    recv_->recv_type = IPMI_RESPONSE_RECV_TYPE;
    memcpy(&recv_->msgid, message + TYX_SIM_REP_MSGID, sizeof recv_->msgid);
    recv_->msg.netfn = message[TYX_SIM_REP_NETFN];
    recv_->msg.cmd = message[TYX_SIM_REP_CMD];
    if (length)
        memcpy(recv_->msg.data, message + TYX_SIM_REP_HEADER, length);
    recv_->msg.data_len = (unsigned short)length;
    /* A cut reply fails with EMSGSIZE only after the record is filled in, so the caller can still
       use the address, msgid and shortened data. */
    return result ? fail(result) : 0;
}

EXPORT int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    /* The third argument is fetched as a pointer whatever the request is, because a request for
       another descriptor must be passed on without knowing its type. */
    void* argument = va_arg(ap, void*);
    va_end(ap);
    if (!is_simulated(fd))
        return next_ioctl()(fd, request, argument);
    switch (request) {
    case IPMICTL_SEND_COMMAND:
        return send_command(fd, argument);
    case IPMICTL_RECEIVE_MSG_TRUNC:
        return receive_message(fd, argument);
    default:
        /* ENOTTY is the usual answer of a descriptor that does not know a request. These requests
           are not forwarded, since the descriptor is really a socket. */
        return fail(ENOTTY);
    }
}
