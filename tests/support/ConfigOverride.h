#pragma once

#include <memory>
#include <string>

#include "core/internal/ConfigSeam.h"

namespace tyx::test {

// Configurations read from tyx.conf texts, each put in place of the one
// before; restore() (or the end of the object) puts back the one that was in
// place before the first.
class ConfigOverride {
public:
    ConfigOverride() = default;
    ~ConfigOverride() { restore(); }
    ConfigOverride(const ConfigOverride&) = delete;
    ConfigOverride& operator=(const ConfigOverride&) = delete;

    // The one it replaces is freed only once the new one is in place, so no
    // reader is left holding a freed configuration.
    void set(const std::string& text)
    {
        std::unique_ptr<tyxConfig> next = tyxConfigAccess::fromText(text);
        tyxConfig* previous = tyxConfigAccess::install(next.get());
        if (!installed)
            replaced = previous;
        installed = true;
        current = std::move(next);
    }
    void restore()
    {
        if (installed)
            tyxConfigAccess::install(replaced);
        installed = false;
    }

private:
    std::unique_ptr<tyxConfig> current;
    tyxConfig* replaced = nullptr;
    bool installed = false;
};

}  // namespace tyx::test
