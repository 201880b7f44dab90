#include "platform/UserFolder.h"

#include "base/KavrelDiagnostics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What others may not have of a folder.
mode_t forbiddenFor(UserFolder::Others others)
{
    return others == UserFolder::Others::keptOut ? mode_t(S_IRWXG | S_IRWXO) : mode_t(S_IWGRP | S_IWOTH);
}

QString octal(mode_t mode)
{
    return QStringLiteral("%1").arg(mode & 07777, 4, 8, QLatin1Char('0'));
}

QString systemError(const QString &path, int error)
{
    return path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

// The folder and any missing folders above it, each made no looser than `others` allows.
// Folders already there stay as they are. 0, or why not.
int makeMissing(const QString &path, UserFolder::Others others)
{
    QStringList missing;
    for (QString current = path; !QFileInfo::exists(current) && !QFileInfo(current).isSymLink();) {
        missing.prepend(current);
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            break;
        current = parent;
    }
    const bool keptOut = others == UserFolder::Others::keptOut;
    // Documents' folders as the umask says, less what others must not have.
    const mode_t mode = keptOut ? mode_t(S_IRWXU) : mode_t(S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH);
    for (const QString &each : std::as_const(missing)) {
        const QByteArray name = QFile::encodeName(each);
        if (::mkdir(name.constData(), mode) == 0) {
            // The umask may have taken rights the owner needs; nothing is in it yet.
            if (keptOut)
                ::chmod(name.constData(), mode);
        } else if (errno != EEXIST) {
            return errno;
        }
    }
    return 0;
}

} // namespace

UserFolder::~UserFolder()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

UserFolder::UserFolder(UserFolder &&other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
    , m_path(std::move(other.m_path))
    , m_refusal(std::move(other.m_refusal))
{
}

UserFolder &UserFolder::operator=(UserFolder &&other) noexcept
{
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_path = std::move(other.m_path);
        m_refusal = std::move(other.m_refusal);
    }
    return *this;
}

UserFolder UserFolder::make(const QString &path, Others others)
{
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    if (const int error = makeMissing(absolute, others)) {
        UserFolder refused;
        refused.m_path = absolute;
        refused.m_refusal = systemError(absolute, error);
        return refused;
    }
    return open(absolute, others, true);
}

UserFolder UserFolder::check(const QString &path, Others others)
{
    return open(QDir::cleanPath(QDir::current().absoluteFilePath(path)), others, false);
}

UserFolder UserFolder::open(const QString &path, Others others, bool tighten)
{
    UserFolder folder;
    folder.m_path = path;
    const QByteArray name = QFile::encodeName(path);
    const uid_t user = ::geteuid();
    struct stat status = {};
    if (::lstat(name.constData(), &status) != 0) {
        folder.m_refusal = systemError(path, errno);
        return folder;
    }
    // A link someone else made could lead anywhere they like.
    const bool link = S_ISLNK(status.st_mode);
    if (link && status.st_uid != user) {
        qCWarning(KavrelDiagnostics::app()).noquote() << "the folder" << path << "is a link of user" << status.st_uid;
        folder.m_refusal = QStringLiteral("%1 belongs to another user of this computer.").arg(path);
        return folder;
    }
    const int descriptor = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (link ? 0 : O_NOFOLLOW));
    if (descriptor < 0) {
        folder.m_refusal = systemError(path, errno);
        return folder;
    }
    folder.m_descriptor = descriptor;
    if (::fstat(descriptor, &status) != 0) {
        folder.m_refusal = systemError(path, errno);
    } else if (status.st_uid != user) {
        qCWarning(KavrelDiagnostics::app()).noquote() << "the folder" << path << "belongs to user" << status.st_uid;
        folder.m_refusal = QStringLiteral("%1 belongs to another user of this computer.").arg(path);
    } else if ((status.st_mode & forbiddenFor(others)) != 0) {
        const mode_t tightened = status.st_mode & 07777 & ~forbiddenFor(others);
        // A folder every user shares on purpose (a temp folder) is never one of the program's
        // private folders, whose entries of other users would go.
        if (!tighten || (others == Others::keptOut && (status.st_mode & S_ISVTX) != 0)) {
            folder.m_refusal = QStringLiteral("Other users may use %1 (mode %2).").arg(path, octal(status.st_mode));
        } else if (::fchmod(descriptor, tightened) != 0) {
            folder.m_refusal = QStringLiteral("Other users may write in %1, and it could not be closed to them.").arg(path);
        } else {
            qCWarning(KavrelDiagnostics::app()).noquote()
                << "the folder" << path << "was open to other users (mode" << octal(status.st_mode) + "); now it is"
                << octal(tightened);
        }
    }
    // Whatever others put in a private folder while it was open (a link where the program makes
    // its lock, say) goes, whether this start or an earlier one closed it.
    if (folder.m_refusal.isEmpty() && tighten && others == Others::keptOut && !folder.removeOthersEntries())
        folder.m_refusal = QStringLiteral("%1 holds what another user put there, and it cannot be removed.").arg(path);
    if (!folder.m_refusal.isEmpty())
        ::close(std::exchange(folder.m_descriptor, -1));
    return folder;
}

bool UserFolder::removeOthersEntries()
{
    // A descriptor of its own: closedir() closes it.
    const int listing = ::openat(m_descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!entries) {
        if (listing >= 0)
            ::close(listing);
        return false;
    }
    const uid_t user = ::geteuid();
    bool clean = true;
    while (const dirent *entry = ::readdir(entries)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat status = {};
        // The administrator's entries stay (a start with sudo leaves its files here): whoever can
        // write anywhere plants nothing here that a folder closed to others would keep out.
        if (::fstatat(m_descriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || status.st_uid == user
            || status.st_uid == 0)
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        if (::unlinkat(m_descriptor, entry->d_name, S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0) == 0) {
            qCWarning(KavrelDiagnostics::app()).noquote()
                << "removed" << name << "of user" << status.st_uid << "from the private folder" << m_path;
        } else {
            const int error = errno;
            qCWarning(KavrelDiagnostics::app()).noquote() << "could not remove" << name << "of user" << status.st_uid
                                                          << "from the private folder" << m_path + ":"
                                                          << QString::fromLocal8Bit(std::strerror(error));
            clean = false;
        }
    }
    ::closedir(entries);
    return clean;
}

QString UserFolder::filePath(const QString &name) const
{
    return m_path + QLatin1Char('/') + name;
}
