/*
 * Runs a program with its standard output on a pipe and gives a test blocking reads from it and a
 * wait for its end. environmentWithout can supply the variables, spawn starts the program,
 * readLine and readAll take what it prints, and waitFor collects its status. The caller owns the
 * descriptors in the returned Child and has to close them.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace tyx::test {

std::vector<std::string> environmentWithout(std::initializer_list<std::string_view> names)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view entry = *e;
        bool dropped = false;
        // The '=' must follow the name directly: dropping "TYX" removes "TYX=1" but keeps
        // "TYXA=1".
        for (std::string_view name : names)
            dropped = dropped
                || (entry.size() > name.size() && entry.substr(0, name.size()) == name
                    && entry[name.size()] == '=');
        if (!dropped)
            env.emplace_back(entry);
    }
    return env;
}

Child spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
    const std::string& errFile, bool withInput)
{
    int out[2], in[2] = { -1, -1 };
    // Close-on-exec keeps the raw pipe ends out of the child; the dup2 copies do not carry the
    // flag.
    if (pipe2(out, O_CLOEXEC) != 0)
        return {};
    if (withInput && pipe2(in, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (withInput)
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(
        &actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv, envp;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    Child child;
    if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its write end, or readAll would never reach end of file.
    close(out[1]);
    child.out = out[0];
    if (withInput) {
        close(in[0]);
        child.in = in[1];
    }
    return child;
}

std::string readLine(int fd)
{
    std::string line;
    char c;
    // One byte at a time, so nothing after the newline is taken from a later read; end of file or
    // an error also ends the line.
    while (read(fd, &c, 1) == 1 && c != '\n')
        line.push_back(c);
    return line;
}

std::string readAll(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

int waitFor(pid_t pid)
{
    int status = -1;
    // A signal restarts the wait; any other failure leaves status at -1.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return status;
}

}  // namespace tyx::test
