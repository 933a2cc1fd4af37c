#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class ClassConnection;

// The steps of the class server's administration, each in one transaction: done whole or not
// at all. Doing a step again is harmless: what is already there stays as it is, and no
// password is ever replaced but by the step that asks for a new one. Class names are taken
// in their composed form and role names checked as SchoolNames says, and neither may be told
// from an existing one by case alone. A refused step throws Error with one French sentence,
// without its final period.
class ClassAdmin {
public:
    // `say` receives each line for the administrator, in order, once its step is committed.
    ClassAdmin(ClassConnection& connection, std::function<void(const QString&)> say);

    enum class Passwords { Generated, None };

    // Creates the server's schema, or brings it to this program's version.
    void migrateSchema();
    void createClass(const QString& name);
    // The role is made when the server has none of that name; an existing one (a teacher's
    // own account) only joins the teachers, and only when it is a person's login: neither a
    // group nor a role that does not log in, nor one with rights over the server or others.
    void addTeacher(const QString& className, const QString& role, Passwords passwords);
    // Each new student gets a role of their own, member of no group; a generated password is
    // said once and kept nowhere. A student of other classes joins this one with their own
    // role and password; any other role that already exists is refused.
    void addStudents(const QString& className, const QStringList& roles, Passwords passwords);
    // The teachers and students of a class, with each student's questions and last practice.
    void listClass(const QString& name);

    // The class is no longer the student's; their series and questions stay on the server.
    void removeStudent(const QString& className, const QString& role);
    // A new password for a student or a teacher, said once; the old one no longer logs in.
    void resetPassword(const QString& role);
    // The class keeps its teachers and students under its new name.
    void renameClass(const QString& from, const QString& to);
    enum class Rows { Kept, Erased };
    // Says what it would remove and removes nothing unless `confirmed`: the class, its
    // teachers' and students' places in it, and with Rows::Erased the series and questions of
    // its students who belong to no other class. The roles stay.
    void removeClass(const QString& name, Rows rows, bool confirmed);

    // The checks every step makes first, within its transaction (the assignments' too): a
    // server of this program's schema, a class it has.
    void requireSchema();
    void requireClass(const QString& name);

private:
    QStringList classNames();
    bool roleExists(const QString& role);
    // Refuses SQL's keywords (the server's list) and a name that only case tells from a role's.
    void requireDistinctRole(const QString& role);
    // Refuses an existing role that is not a person's login.
    void requireTeacherLogin(const QString& role);
    QString createLogin(const QString& role, Passwords passwords);
    // The classes a role is a student of; none for a role that is no student.
    QStringList classesOf(const QString& student);

    ClassConnection& connection_;
    std::function<void(const QString&)> say_;
};
