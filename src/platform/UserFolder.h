#pragma once

#include <QString>

// A folder of the user's own that nobody else may put a name in, held open by its descriptor.
// Whatever is done meanwhile to the names above it, what is made through the descriptor lands in
// the folder that was checked, and no name in it can be swapped by anyone but the user.
//
// The program's private folders (the settings, the instance socket's) keep others out
// altogether: 0700, and nothing in them that another user put there while they were open. The
// folder of the documents the user keeps (recordings) lets others read as the umask says, never
// write. A symbolic link of the user's own stands for the folder it points to; one that someone
// else made is no folder of the user's.
//
// Plain calls on paths and descriptors: safe from any thread.
class UserFolder final
{
public:
    enum class Others {
        keptOut, // the program's own: others may do nothing in it
        mayRead, // documents: others may read and enter it, never write in it
    };

    UserFolder() = default;
    ~UserFolder();
    UserFolder(UserFolder &&other) noexcept;
    UserFolder &operator=(UserFolder &&other) noexcept;
    UserFolder(const UserFolder &) = delete;
    UserFolder &operator=(const UserFolder &) = delete;

    // The one routine that makes the program's folders: makes the folder with any missing
    // folders above it (each no looser than `others` allows, whatever the umask; folders above it
    // that are there already are the user's business), and opens it. One found looser than
    // `others` allows is tightened (a line in the log); from one that keeps others out, the
    // entries of other users go. Refused when it belongs to someone else, is no folder, cannot be
    // tightened, or holds something of another user that cannot be removed.
    static UserFolder make(const QString &path, Others others);
    // Opens the folder as it is (one the program does not own, such as the session's runtime
    // folder): refused where make() would refuse it, and where it is looser than `others` allows.
    static UserFolder check(const QString &path, Others others);

    bool isOpen() const { return m_descriptor >= 0; }
    int descriptor() const { return m_descriptor; }
    QString path() const { return m_path; }
    QString filePath(const QString &name) const;
    // Why it is not open: a sentence naming the folder, for the log and the screen.
    QString refusal() const { return m_refusal; }

private:
    static UserFolder open(const QString &path, Others others, bool tighten);
    // Removes what other users put in the folder; false when something of theirs stays.
    bool removeOthersEntries();

    int m_descriptor = -1;
    QString m_path;
    QString m_refusal;
};
