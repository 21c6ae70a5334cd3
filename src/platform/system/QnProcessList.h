#pragma once

#include <QList>
#include <QString>

/// The processes of this machine, read from /proc.
///
/// A process's name is the file name of the program it was started as (argv[0] without its
/// folder), or the kernel's short name (at most 15 characters) when its command line is empty.
/// Processes that end while the list is read are skipped. Any thread.
///
/// Names compare case-sensitively. The kernel cuts the short name of a program whose file name is
/// longer than 15 characters, so a short name of 15 characters tells only that a name begins
/// with it: an exact comparison then needs the whole name (argv[0] or the executable's file).
class QnProcessList
{
public:
    struct Entry
    {
        qint64 pid = 0;
        QString name;      ///< the file name of argv[0]
        QString shortName; ///< the kernel's name ("comm")
        QString exeName;   ///< the file name of the executable; empty when it cannot be read
    };

    /// Every process visible in procRoot ("/proc" unless a test passes another folder).
    static QList<Entry> snapshot(const QString &procRoot = QStringLiteral("/proc"));

    /// True when entry is a process of exactly this program: its argv[0] file name or its
    /// executable's file name is name, or, for a name shorter than the kernel's 15 characters, its
    /// short name is (a script's short name is its own; argv[0] is then the interpreter's).
    static bool hasName(const Entry &entry, const QString &name);

    /// True when some process's name begins with namePrefix (case-sensitive), or, for a prefix of
    /// at most the kernel's 15 characters, its short name does (a script's short name is its own).
    static bool isRunning(const QString &namePrefix, const QString &procRoot = QStringLiteral("/proc"));
};
