#pragma once

#include <QString>

#include <functional>

class ClassAdmin;
class ClassConnection;

// The assignments of orbelune-classe: a drill given to a class, or to one student of it, for a
// number of series, a pass mark and a due date. Each step is one transaction; setting the same
// title again for the same class or student changes nothing, nor does removing one already
// gone. A refused step throws Error with one French sentence, without its final period, the
// server left as it was.
class Assignments {
public:
    // `say` receives each line for the administrator, in order, once its step is committed.
    // `admin` makes the checks every step makes (the schema, the class).
    Assignments(ClassConnection& connection, ClassAdmin& admin,
                std::function<void(const QString&)> say);

    struct Set {
        QString className;
        QString student;  // empty: the whole class
        QString drill;    // an installed drill's name, or a drill file's path
        QString series;   // as typed: 1 to 100
        QString passMark; // "12/20" (a grade) or "80%" (right first answers)
        QString due;      // "2027-01-15" (the end of that day here) or "2027-01-15T18:00"
        QString title;
    };
    void set(const Set& assignment);
    // The class's assignments, the earliest due first.
    void list(const QString& className);
    void remove(const QString& id);

private:
    ClassConnection& connection_;
    ClassAdmin& admin_;
    std::function<void(const QString&)> say_;
};
