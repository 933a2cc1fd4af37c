#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class ClassConnection;

// The steps of the class server's administration, each in one transaction: done whole or not
// at all. Doing a step again is harmless: what is already there stays as it is, and a student
// who already exists is refused, so that no password is ever replaced. A refused step throws
// Error with one French sentence, without its final period.
class ClassAdmin {
public:
    // `say` receives each line for the administrator, in order, once its step is committed.
    ClassAdmin(ClassConnection& connection, std::function<void(const QString&)> say);

    enum class Passwords { Generated, None };

    // Creates the server's schema, or brings it to this program's version.
    void migrateSchema();
    void createClass(const QString& name);
    // The role is made when the server has none of that name; an existing one (a teacher's
    // own account) only joins the teachers.
    void addTeacher(const QString& className, const QString& role, Passwords passwords);
    // Each student gets a role of their own, member of orbelune_eleves; a generated password
    // is said once and kept nowhere.
    void addStudents(const QString& className, const QStringList& roles, Passwords passwords);
    // The teachers and students of a class, with each student's questions and last practice.
    void listClass(const QString& name);

private:
    void requireSchema();
    void requireClass(const QString& name);
    bool roleExists(const QString& role);
    QString createLogin(const QString& role, const char* group, Passwords passwords);

    ClassConnection& connection_;
    std::function<void(const QString&)> say_;
};
