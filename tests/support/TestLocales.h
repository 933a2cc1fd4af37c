#pragma once

#include <QString>

// Locales made for the tests alone: compiled with localedef into a temporary folder that LOCPATH
// then names, so that no test changes the machine.
namespace TestLocales {

// Makes the locale (for instance "fr_FR.UTF-8") available; false when localedef cannot.
bool make(const QString& name);

// Sets LC_ALL for the life of the object, restoring the former value afterwards.
class Use {
public:
    explicit Use(const QString& name);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

private:
    QByteArray former_;
    bool hadFormer_;
};

} // namespace TestLocales
