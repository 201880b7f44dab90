#include "platform/DocumentFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// As the umask says, as any document is.
constexpr mode_t documentMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
// As the umask says, less the right of anyone else to put a name in it.
constexpr mode_t folderMode = S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;
constexpr int maximumAttempts = 1000;

// The name itself, then "name-2.ext", "name-3.ext" …
QString candidatePath(const QString &path, int attempt)
{
    if (attempt <= 1)
        return path;
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    const QString base = suffix.isEmpty() ? path : path.left(path.size() - suffix.size() - 1);
    return base + QLatin1Char('-') + QString::number(attempt) + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

// Gives the unnamed file (O_TMPFILE) the first free name; a name that is there already, link or
// file, is never replaced.
std::optional<QString> linkUnderFreeName(int descriptor, const QString &path)
{
    const QByteArray source = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(descriptor);
    for (int attempt = 1; attempt <= maximumAttempts; ++attempt) {
        const QString candidate = candidatePath(path, attempt);
        if (::linkat(AT_FDCWD, source.constData(), AT_FDCWD, QFile::encodeName(candidate).constData(), AT_SYMLINK_FOLLOW)
            == 0)
            return candidate;
        if (errno != EEXIST)
            break;
    }
    return std::nullopt;
}

} // namespace

namespace DocumentFiles {

bool makeFolder(const QString &folder)
{
    return makeFolders(folder, folderMode, false);
}

bool makeFolders(const QString &folder, unsigned mode, bool exactMode)
{
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    QStringList missing;
    for (QString current = path; !QFileInfo::exists(current);) {
        missing.prepend(current);
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            break;
        current = parent;
    }
    for (const QString &each : std::as_const(missing)) {
        const QByteArray name = QFile::encodeName(each);
        if (::mkdir(name.constData(), mode_t(mode)) == 0) {
            // The umask may have taken rights the folder must have; nothing is in it yet.
            if (exactMode)
                ::chmod(name.constData(), mode_t(mode));
        } else if (errno != EEXIST) {
            return false;
        }
    }
    if (QFileInfo(path).isDir())
        return true;
    errno = ENOTDIR;
    return false;
}

NewFile createNew(const QString &path)
{
    for (int attempt = 1; attempt <= maximumAttempts; ++attempt) {
        const QString candidate = candidatePath(path, attempt);
        const int descriptor = ::open(QFile::encodeName(candidate).constData(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, documentMode);
        if (descriptor >= 0)
            return NewFile{descriptor, candidate};
        if (errno != EEXIST)
            break;
    }
    return {};
}

std::optional<QString> writeNew(const QString &path, QByteArrayView bytes)
{
    // Unnamed while the bytes go in, where the file system can: a crash leaves nothing behind.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int unnamed = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, documentMode);
    if (unnamed >= 0) {
        std::optional<QString> landed;
        if (writeAll(unnamed, bytes) && ::fsync(unnamed) == 0)
            landed = linkUnderFreeName(unnamed, path);
        ::close(unnamed);
        if (landed)
            return landed;
    }
    const NewFile file = createNew(path);
    if (file.descriptor < 0)
        return std::nullopt;
    const bool written = writeAll(file.descriptor, bytes) && ::fsync(file.descriptor) == 0;
    if (!written)
        removeCreated(file.path, file.descriptor);
    ::close(file.descriptor);
    if (!written)
        return std::nullopt;
    return file.path;
}

bool namesFile(const QString &path, int descriptor)
{
    struct stat named = {};
    struct stat opened = {};
    return ::lstat(QFile::encodeName(path).constData(), &named) == 0 && ::fstat(descriptor, &opened) == 0
           && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

bool removeCreated(const QString &path, int descriptor)
{
    return namesFile(path, descriptor) && ::unlink(QFile::encodeName(path).constData()) == 0;
}

bool writeAll(int descriptor, QByteArrayView bytes)
{
    // A full disk takes part of the bytes without an error: only all of them count.
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.data() + written, std::size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count == 0)
            errno = ENOSPC;
        if (count <= 0)
            return false;
        written += qsizetype(count);
    }
    return true;
}

} // namespace DocumentFiles
