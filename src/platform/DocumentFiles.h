#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// Documents the user keeps (a recording, the text of a meeting the server refused) take the mode
// the umask gives them, as any document does. Their folder may be one that others can write in
// (made under a loose umask long ago), where any name can be swapped for a symbolic link at any
// moment: a document is made under a name that was free, never through a link, and written
// through the descriptor it was made with; nothing of it is opened again by its name. Folders
// made here are never writable by anyone but the user, whatever the umask.
//
// Plain calls on paths and descriptors: safe from any thread.
namespace DocumentFiles {

// Creates the folder with any missing folders above it, each as the umask says but without
// write rights for group and others. Folders already there stay as they are. False, with errno
// set, when it is no folder afterwards.
bool makeFolder(const QString &folder);

// The folder and any missing folders above it, each made with `mode` less the umask, or with
// exactly `mode` when `exactMode`. Folders already there stay as they are. False, with errno set,
// when it is no folder afterwards.
bool makeFolders(const QString &folder, unsigned mode, bool exactMode);

struct NewFile
{
    int descriptor = -1; // write-only, close-on-exec; the caller closes it
    QString path;
};

// Makes a new, empty file under the name, or under "name-2.ext", "name-3.ext" … when it is
// taken (a symbolic link counts as taken and is never followed). No descriptor when none could
// be made.
NewFile createNew(const QString &path);

// Writes a whole new file as createNew() names it: it appears under its name only once its bytes
// are on the disk. Where it landed, or nothing when it could not be written.
std::optional<QString> writeNew(const QString &path, QByteArrayView bytes);

// Whether the name still names the file the descriptor was opened on.
bool namesFile(const QString &path, int descriptor);

// Removes the name when it still names the file the descriptor was opened on; a file swapped in
// under the name meanwhile stays. True when the name was removed.
bool removeCreated(const QString &path, int descriptor);

// write(2) of all the bytes, through interruptions and short writes. False, with errno set,
// when they could not all be written.
bool writeAll(int descriptor, QByteArrayView bytes);

} // namespace DocumentFiles
