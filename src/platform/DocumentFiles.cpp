/*
 * Makes and fills new documents in an open UserFolder without replacing any name already there.
 * createNew tries the name and its numbered variants with an exclusive create. writeNew writes an
 * unnamed O_TMPFILE file and links it in under the first free variant, falling back to createNew
 * where that fails. removeCreated removes a name only while namesFile finds it still on the same
 * device and inode, and writeAll repeats write(2) until every byte is in.
 */
#include "platform/DocumentFiles.h"

#include "platform/UserFolder.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// As the umask says, as any document is.
constexpr mode_t documentMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
// Caps the names tried: past "name-1000.ext" both creators give up.
constexpr int maximumAttempts = 1000;

// The name itself, then "name-2.ext", "name-3.ext" …
QString candidateName(const QString &name, int attempt)
{
    if (attempt <= 1)
        return name;
    // Only the last suffix counts: at attempt 3, "notes.txt" gives "notes-3.txt", "archive.tar.gz"
    // gives "archive.tar-3.gz" and "notes" gives "notes-3".
    const QString suffix = QFileInfo(name).suffix();
    const QString base = suffix.isEmpty() ? name : name.left(name.size() - suffix.size() - 1);
    return base + QLatin1Char('-') + QString::number(attempt) + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

// Gives the unnamed file (O_TMPFILE) the first free name in the folder; a name that is there
// already, link or file, is never replaced.
std::optional<QString> linkUnderFreeName(int descriptor, const UserFolder &folder, const QString &name)
{
    const QByteArray source = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(descriptor);
    for (int attempt = 1; attempt <= maximumAttempts; ++attempt) {
        const QString candidate = candidateName(name, attempt);
        // The /proc path reaches the unnamed file through its descriptor. linkat fails with EEXIST
        // on a taken name, which moves on to the next candidate; any other error ends the search.
        if (::linkat(AT_FDCWD, source.constData(), folder.descriptor(), QFile::encodeName(candidate).constData(),
                     AT_SYMLINK_FOLLOW)
            == 0)
            return candidate;
        if (errno != EEXIST)
            break;
    }
    return std::nullopt;
}

} // namespace

namespace DocumentFiles {

NewFile createNew(const UserFolder &folder, const QString &name)
{
    for (int attempt = 1; folder.isOpen() && attempt <= maximumAttempts; ++attempt) {
        const QString candidate = candidateName(name, attempt);
        const int descriptor = ::openat(folder.descriptor(), QFile::encodeName(candidate).constData(),
                                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, documentMode);
        if (descriptor >= 0)
            return NewFile{descriptor, candidate};
        if (errno != EEXIST)
            break;
    }
    return {};
}

std::optional<QString> writeNew(const UserFolder &folder, const QString &name, QByteArrayView bytes)
{
    if (!folder.isOpen())
        return std::nullopt;
    // Unnamed while the bytes go in, where the file system can: a crash leaves nothing behind.
    const int unnamed = ::openat(folder.descriptor(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, documentMode);
    if (unnamed >= 0) {
        std::optional<QString> landed;
        // A failed write or link here is not final: the code below tries again through createNew.
        if (writeAll(unnamed, bytes) && ::fsync(unnamed) == 0)
            landed = linkUnderFreeName(unnamed, folder, name);
        ::close(unnamed);
        if (landed)
            return folder.filePath(*landed);
    }
    const NewFile file = createNew(folder, name);
    if (file.descriptor < 0)
        return std::nullopt;
    const bool written = writeAll(file.descriptor, bytes) && ::fsync(file.descriptor) == 0;
    // Removed before the close: namesFile needs the descriptor open to check that the name still
    // holds this file.
    if (!written)
        removeCreated(folder, file.name, file.descriptor);
    ::close(file.descriptor);
    if (!written)
        return std::nullopt;
    return folder.filePath(file.name);
}

bool namesFile(const UserFolder &folder, const QString &name, int descriptor)
{
    struct stat named = {};
    struct stat opened = {};
    // Compared without following a link, so a symbolic link put under the name has its own inode
    // and does not match.
    return folder.isOpen()
           && ::fstatat(folder.descriptor(), QFile::encodeName(name).constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
           && ::fstat(descriptor, &opened) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

bool removeCreated(const UserFolder &folder, const QString &name, int descriptor)
{
    return namesFile(folder, name, descriptor) && ::unlinkat(folder.descriptor(), QFile::encodeName(name).constData(), 0) == 0;
}

bool writeAll(int descriptor, QByteArrayView bytes)
{
    // A full disk takes part of the bytes without an error: only all of them count.
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.data() + written, std::size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        // A write that takes nothing reports a full disk, so the caller sees ENOSPC rather than a
        // stale errno.
        if (count == 0)
            errno = ENOSPC;
        if (count <= 0)
            return false;
        written += qsizetype(count);
    }
    return true;
}

} // namespace DocumentFiles
