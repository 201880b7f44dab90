#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

class UserFolder;

// Documents the user keeps (a recording, the text of a meeting the server refused) take the mode
// the umask gives them, as any document does. They are made in a folder of the user's that
// nobody else may write in (UserFolder, Others::mayRead), through its descriptor, under a name
// that was free, never through a link; and written through the descriptor they were made with:
// nothing of them is opened again by its name, and no folder above theirs can lead them
// elsewhere.
//
// Plain calls on descriptors: safe from any thread.
namespace DocumentFiles {

struct NewFile
{
    int descriptor = -1; // write-only, close-on-exec; the caller closes it
    QString name;        // in the folder
};

// Makes a new, empty file in the folder under the name, or under "name-2.ext", "name-3.ext" …
// when it is taken (a symbolic link counts as taken and is never followed). No descriptor when
// none could be made.
NewFile createNew(const UserFolder &folder, const QString &name);

// Writes a whole new file as createNew() names it: it appears under its name only once its bytes
// are on the disk. Its path, or nothing when it could not be written.
std::optional<QString> writeNew(const UserFolder &folder, const QString &name, QByteArrayView bytes);

// Whether the name in the folder still names the file the descriptor was opened on.
bool namesFile(const UserFolder &folder, const QString &name, int descriptor);

// Removes the name when it still names the file the descriptor was opened on; a file put under
// the name meanwhile stays. True when the name was removed.
bool removeCreated(const UserFolder &folder, const QString &name, int descriptor);

// write(2) of all the bytes, through interruptions and short writes. False, with errno set,
// when they could not all be written.
bool writeAll(int descriptor, QByteArrayView bytes);

} // namespace DocumentFiles
