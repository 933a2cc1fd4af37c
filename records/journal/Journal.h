#pragma once

#include "host/Descriptor.h"

#include <QByteArray>
#include <QString>

#include <vector>

// A small file in which a running program keeps what it would lose if it ended now, until the
// work is saved for good. Each program holds a lock on its own journals for as long as it runs;
// the system drops the lock however the program ends, so a journal that no program holds is
// what a program that died (a crash, a kill, a lost display) left behind, and the next program
// to start takes it over.
//
// A journal is "NAME.journal" beside its lock file "NAME.lock", in a folder of its own. Its
// content is always replaced whole (host/SaveFile): the new content goes to a temporary file,
// flushed to the disk and renamed over the journal, so that a crash leaves the former content or
// the new one. Nothing in the folder is followed through a link.
class Journal {
public:
    // A new, empty journal of this program in the folder (made, for this user only, when it is
    // missing), held until it is removed or this program ends. Throws Error when it cannot be
    // made.
    static Journal create(const QString& folder);
    // The journals in the folder that no running program holds, each now held by this program.
    // One that another program takes over at the same moment is left to it, so each is taken
    // over by one program only. Lock files left without their journal are removed.
    static std::vector<Journal> orphans(const QString& folder);

    Journal(Journal&&) = default;
    Journal& operator=(Journal&&) = default;
    // Lets go of the journal: it stays on the disk, for a later program to take over.
    ~Journal() = default;

    // The content; empty when the journal has none. Throws Error when it cannot be read.
    QByteArray read() const;
    // Replaces the content. Throws Error when the new content cannot be made to last.
    void write(const QByteArray& content);
    // Removes the journal, then its lock file: it is done with. Throws Error when the journal
    // cannot be removed.
    void remove();

    QString path() const;

private:
    Journal(const QByteArray& folder, const QByteArray& name, Descriptor lock);
    QByteArray file(const char* ending) const;

    QByteArray folder_;
    QByteArray name_;
    Descriptor lock_;
};
