/*
 * Turns each recorder call into a file or a log line under one directory. Opening hands out an
 * object only once the directory is known to be empty and all three logs are open. A command's
 * payload is written under a hidden name and then renamed, so its final name appears only after
 * the writing has ended. Each log line is flushed as it is written, so a watcher can follow along.
 */
#include "sim/rmc/OutputDirectory.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>

namespace tyx::sim {

namespace {

// Dots and slashes become '_' too, so a name cannot lead out of the directory: "a/b.c" gives
// "a_b_c".
std::string fileName(const std::string& name)
{
    std::string safe = name.empty() ? "_" : name;
    for (char& c : safe)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            c = '_';
    return safe;
}

std::string now()
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                  .count();
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(ms / 1000),
        static_cast<long long>(ms % 1000));
    return text;
}

}  // namespace

std::unique_ptr<OutputDirectory> OutputDirectory::open(const std::string& dir, std::string& error)
{
    std::error_code code;
    std::filesystem::create_directories(dir, code);
    if (code || !std::filesystem::is_directory(dir, code)) {
        error = "cannot make output directory " + dir + (code ? ": " + code.message() : "");
        return nullptr;
    }
    if (!std::filesystem::is_empty(dir, code)) {
        error = "output directory " + dir + " is not empty";
        return nullptr;
    }
    std::unique_ptr<OutputDirectory> out(new OutputDirectory(dir));
    // A stream that fails to open does not throw by default; its state has to be tested.
    if (!out->commandLog_ || !out->violationLog_ || !out->traceLog_) {
        error = "cannot write in output directory " + dir;
        return nullptr;
    }
    return out;
}

// dir_ is declared before the logs and so is set before their paths are built from it.
OutputDirectory::OutputDirectory(std::string dir)
    : dir_(std::move(dir))
    , commandLog_(dir_ + "/commands.log")
    , violationLog_(dir_ + "/violations.log")
    , traceLog_(dir_ + "/trace.log")
{
}

void OutputDirectory::command(const std::string& name, const std::string& payload)
{
    char number[16];
    std::snprintf(number, sizeof number, "%04u", ++commands_);
    std::string safe = fileName(name);
    std::string partial = dir_ + "/." + number + ".partial";
    // The temporary stream closes the file at the end of this statement, before the rename.
    std::ofstream(partial, std::ios::binary) << payload;
    std::error_code code;
    std::filesystem::rename(partial, dir_ + "/" + number + "-" + safe, code);
    if (code)
        std::cerr << "tyx-rmc-sim: cannot keep command " << number << ": " << code.message() << std::endl;
    commandLog_ << number << ' ' << safe << ' ' << payload.size() << std::endl;
}

void OutputDirectory::violation(const std::string& text)
{
    violationLog_ << text << std::endl;
    std::cerr << "tyx-rmc-sim: violation: " << text << std::endl;
}

void OutputDirectory::trace(const std::string& line)
{
    traceLog_ << now() << ' ' << line << std::endl;
}

}  // namespace tyx::sim
