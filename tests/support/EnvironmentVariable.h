#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// One variable of the test process's environment set, or unset, for the life of the object;
// its former value comes back afterwards.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const std::optional<QByteArray>& value)
        : name_(name), hadFormer_(qEnvironmentVariableIsSet(name)), former_(qgetenv(name)) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~EnvironmentVariable() {
        if (hadFormer_)
            qputenv(name_, former_);
        else
            qunsetenv(name_);
    }
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
    const char* name_;
    bool hadFormer_;
    QByteArray former_;
};
