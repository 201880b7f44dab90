// Where a recording goes. Its folder is checked before any audio: one an older version left open
// to others' writing is closed to them (a line in the log); one that is not the user's is never
// written in, and the start says where the recording cannot go and why. The recording is made in
// the checked folder through its descriptor: someone else on the machine (a process of another
// uid) finds no way to take its name. Should its name still be taken (by one of the user's own
// programs), the recording is reported lost, never under a name that now names another file, and
// no other file changes, however the recording ends.

#include "RecordingFixtures.h"

#include "audio/SystemAudioCaptureError.h"
#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"
#include "support/OtherUserListener.h"
#include "support/OtherUserShell.h"
#include "support/Umask.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <optional>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace RecordingFixtures;

namespace {

const QString lostSentence = QStringLiteral("The recording was lost: its file in ");

// One of the user's own programs at work in the recordings folder: the moment the recording's
// file appears, it is moved aside and its name becomes a link to another file of the user's.
class OwnNameSwapper final
{
public:
    OwnNameSwapper(const QString &name, const QString &movedTo, const QString &linkTarget)
        : m_thread([this, name = QFile::encodeName(name), movedTo = QFile::encodeName(movedTo),
                    linkTarget = QFile::encodeName(linkTarget)] {
            while (!m_stop) {
                struct stat status = {};
                if (::lstat(name.constData(), &status) == 0 && S_ISREG(status.st_mode)) {
                    m_swapped = ::rename(name.constData(), movedTo.constData()) == 0
                                && ::symlink(linkTarget.constData(), name.constData()) == 0;
                    m_tried = true;
                    return;
                }
                std::this_thread::yield();
            }
        })
    {
    }
    ~OwnNameSwapper()
    {
        m_stop = true;
        m_thread.join();
    }
    OwnNameSwapper(const OwnNameSwapper &) = delete;
    OwnNameSwapper &operator=(const OwnNameSwapper &) = delete;

    bool tried() const { return m_tried; }
    bool swapped() const { return m_swapped; }

private:
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_tried = false;
    std::atomic<bool> m_swapped = false;
    std::thread m_thread;
};

// The same from another user's program: "swapped" or "refused" on its output.
const QString otherUsersSwap = QStringLiteral("while [ ! -f \"$1\" ]; do :; done\n"
                                              "if mv \"$1\" \"$2\" 2>/dev/null && ln -s \"$3\" \"$1\"; then echo swapped;"
                                              " else echo refused; fi");

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

uid_t ownerOf(const QString &path)
{
    struct stat status = {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_uid : uid_t(-1);
}

} // namespace

class tst_LocalAudioRecordingFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void aFolderNotTheUsersIsRefusedBeforeAnyAudio_data();
    void aFolderNotTheUsersIsRefusedBeforeAnyAudio();
    void theFolderIsClosedToOthersAndRecordingsFollowTheUmask_data();
    void theFolderIsClosedToOthersAndRecordingsFollowTheUmask();
    void aSwapWhileRecordingNeverNamesAnotherFile_data();
    void aSwapWhileRecordingNeverNamesAnotherFile();

private:
    QTemporaryDir m_home;
    QString m_folder;
};

void tst_LocalAudioRecordingFolder::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Another user's programs reach the recordings folder as they would in a home folder.
    QCOMPARE(::chmod(QFile::encodeName(m_home.path()).constData(), 0755), 0);
    m_folder = pointDownloadsInto(m_home.path());
    QCOMPARE(LocalAudioRecordingService::recordingsFolder(), m_folder);
}

void tst_LocalAudioRecordingFolder::cleanup()
{
    QFile::remove(m_folder);
    QDir(m_folder).removeRecursively();
    QDir(m_home.filePath(QStringLiteral("elsewhere"))).removeRecursively();
    QFile::remove(m_home.filePath(QStringLiteral("notes-important.txt")));
    ::chmod(QFile::encodeName(QFileInfo(m_folder).path()).constData(), 0755);
    pointDownloadsInto(m_home.path());
}

void tst_LocalAudioRecordingFolder::aFolderNotTheUsersIsRefusedBeforeAnyAudio_data()
{
    QTest::addColumn<QString>("found");
    QTest::addColumn<QString>("why");
    QTest::newRow("Downloads is a file") << "a file" << ": Not a directory";
    QTest::newRow("the folder belongs to another user") << "another user's" << " belongs to another user of this computer.";
    // Followed, it would lead into a folder of the user's that the user never chose.
    QTest::newRow("the folder is a link another user made")
        << "another user's link" << " belongs to another user of this computer.";
}

void tst_LocalAudioRecordingFolder::aFolderNotTheUsersIsRefusedBeforeAnyAudio()
{
    QFETCH(QString, found);
    QFETCH(QString, why);
    QString folder = m_folder;
    const QString elsewhere = m_home.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    QTemporaryDir otherHome;
    if (found == QLatin1String("a file")) {
        QFile blocker(otherHome.filePath(QStringLiteral("Fetched")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        folder = pointDownloadsInto(otherHome.path());
    } else {
        if (!OtherUserListener::canTakeAnotherUser())
            QSKIP("LOUD SKIP: a folder of another user needs root to stage (CI runs as root)");
        const QString downloads = QFileInfo(m_folder).path();
        QVERIFY(QDir().mkpath(downloads));
        if (found == QLatin1String("another user's")) {
            QVERIFY(QDir().mkpath(m_folder));
            QCOMPARE(::chown(QFile::encodeName(m_folder).constData(), OtherUserListener::uid, OtherUserListener::uid), 0);
        } else {
            // Downloads itself lets others in (it is not the program's to close).
            QCOMPARE(::chmod(QFile::encodeName(downloads).constData(), 0777), 0);
            QVERIFY(OtherUserShell::run(QStringLiteral("ln -s \"$1\" \"$2\""), {elsewhere, m_folder}));
            QCOMPARE(ownerOf(m_folder), OtherUserListener::uid);
        }
    }

    LocalAudioRecordingService recorder(fixedStart);
    std::optional<SystemAudioCaptureError> refused;
    try {
        recorder.startRecording(true);
    } catch (const SystemAudioCaptureError &error) {
        refused = error;
    }
    QVERIFY2(refused, "the recording was armed");
    QCOMPARE(refused->errorCase(), SystemAudioCaptureError::Case::failedToPrepareOutputDirectory);
    // Where the recording cannot go, and why.
    QCOMPARE(refused->message(),
             QStringLiteral("The app could not create the output folder for saved audio recordings: ") + folder + why);
    ToneSource tone(440);
    appendTone(recorder, tone, 1.0);
    const auto finished = runTask(recorder.finishRecording());
    QVERIFY(finished.succeeded() && !*finished.value);
    QVERIFY(recordingsIn(folder).isEmpty());
    QVERIFY(recordingsIn(elsewhere).isEmpty());
    if (found == QLatin1String("another user's"))
        QCOMPARE(ownerOf(m_folder), OtherUserListener::uid);
}

void tst_LocalAudioRecordingFolder::theFolderIsClosedToOthersAndRecordingsFollowTheUmask_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("found"); // -1: none yet
    QTest::addColumn<int>("after");
    for (const int mask : {000, 022, 002, 077})
        QTest::addRow("made under umask %03o", mask) << mask << -1 << (0755 & ~mask);
    QTest::newRow("0777, left by an older version under umask 000") << 000 << 0777 << 0755;
    QTest::newRow("0775, under umask 002") << 002 << 0775 << 0755;
    QTest::newRow("1777, shared on purpose") << 000 << 01777 << 01755;
    QTest::newRow("0750, as the user has it") << 022 << 0750 << 0750;
}

// A recording is a document the user keeps, not one of the program's own files: it takes the
// user's umask, loose or strict, and so does its folder, except that others never may write in
// it. One found open to them is closed before the recording starts, and only as far as their
// writing goes: what the user lets others read stays.
void tst_LocalAudioRecordingFolder::theFolderIsClosedToOthersAndRecordingsFollowTheUmask()
{
    QFETCH(int, mask);
    QFETCH(int, found);
    QFETCH(int, after);
    if (found >= 0) {
        QVERIFY(QDir().mkpath(m_folder));
        QCOMPARE(::chmod(QFile::encodeName(m_folder).constData(), mode_t(found)), 0);
    }
    const Umask masked{mode_t(mask)};
    LogCapture log;
    LocalAudioRecordingService recorder(fixedStart);
    recorder.startRecording(true);
    QCOMPARE(QString::number(Umask::modeOf(m_folder), 8), QString::number(after, 8));
    const QString line = QStringLiteral("the folder %1 was open to other users (mode %2); now it is %3")
                             .arg(m_folder, QStringLiteral("%1").arg(found, 4, 8, QLatin1Char('0')),
                                  QStringLiteral("%1").arg(after, 4, 8, QLatin1Char('0')));
    QCOMPARE(log.count(line), found >= 0 && found != after ? 1 : 0);

    ToneSource tone(440);
    appendTone(recorder, tone, 1.0);
    const auto finished = runTask(recorder.finishRecording());
    QVERIFY2(finished.succeeded(), qPrintable(finished.errorText()));
    QVERIFY(*finished.value);
    QCOMPARE(QString::number(Umask::modeOf((*finished.value)->toLocalFile()), 8), QString::number(0666 & ~mask, 8));
}

void tst_LocalAudioRecordingFolder::aSwapWhileRecordingNeverNamesAnotherFile_data()
{
    QTest::addColumn<bool>("anotherUser"); // else one of the user's own programs
    QTest::addColumn<QString>("ending");
    for (const bool anotherUser : {true, false}) {
        for (const char *ending : {"finished", "cancelled", "the disk fills up"})
            QTest::addRow("%s, %s", anotherUser ? "another user" : "the user's own program", ending) << anotherUser
                                                                                                     << QString::fromLatin1(ending);
    }
}

// The recordings folder is as an older version left it under umask 000 (0777), and a program is
// at work in it, ready to move the recording aside the moment it appears and put a link to the
// user's notes under its name.
void tst_LocalAudioRecordingFolder::aSwapWhileRecordingNeverNamesAnotherFile()
{
    QFETCH(bool, anotherUser);
    QFETCH(QString, ending);
    if (anotherUser && !OtherUserListener::canTakeAnotherUser())
        QSKIP("LOUD SKIP: taking another uid needs root (CI runs as root)");
    QVERIFY(QDir().mkpath(m_folder));
    QCOMPARE(::chmod(QFile::encodeName(m_folder).constData(), 0777), 0);
    const QString notes = m_home.filePath(QStringLiteral("notes-important.txt"));
    const QByteArray notesText = "the user's own notes\n";
    {
        QFile file(notes);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(notesText);
    }
    const QString name = m_folder + QStringLiteral("/CapturedAudio-2026-03-03_14-05-09.m4a");
    const QString moved = m_folder + QStringLiteral("/moved-aside.m4a");

    LocalAudioRecordingService recorder(fixedStart);
    QSignalSpy stopped(&recorder, &LocalAudioRecordingService::recordingStopped);
    // Before the file size limit, which the other user's program would take along.
    std::unique_ptr<QProcess> otherUser;
    std::optional<OwnNameSwapper> own;
    if (anotherUser) {
        otherUser = OtherUserShell::start(otherUsersSwap, {name, moved, notes});
        QVERIFY(otherUser);
    } else {
        own.emplace(name, moved, notes);
    }
    std::optional<FileSizeLimit> limit;
    if (ending == QLatin1String("the disk fills up"))
        limit.emplace(rlim_t(40 * 1024));
    recorder.startRecording(true);
    QCOMPARE(QString::number(Umask::modeOf(m_folder), 8), QStringLiteral("755"));
    // Five seconds of speech-like audio, about 60 KB of file.
    const std::vector<qint16> speech = speechLike(5 * 16000);
    for (std::size_t at = 0; at < speech.size(); at += 1024) {
        const auto end = speech.begin() + qsizetype(std::min(at + 1024, speech.size()));
        QVERIFY(runTask(recorder.appendMixedAudio(TestAudio::chunkOf({speech.begin() + qsizetype(at), end}))).succeeded());
    }
    bool swapped = false;
    if (anotherUser) {
        QVERIFY(otherUser->waitForFinished(30000));
        const QByteArray said = otherUser->readAllStandardOutput().trimmed();
        QCOMPARE(said, QByteArray("refused"));
    } else {
        QTRY_VERIFY(own->tried());
        swapped = own->swapped();
        QVERIFY(swapped);
    }
    std::optional<SystemAudioCaptureError> failure;
    std::optional<QUrl> url;
    if (ending == QLatin1String("cancelled")) {
        QVERIFY(runTask(recorder.cancel()).succeeded());
    } else {
        const auto finished = runTask(recorder.finishRecording());
        failure = finished.errorAs<SystemAudioCaptureError>();
        if (finished.succeeded())
            url = *finished.value;
    }
    limit.reset();

    // No other file changed, whatever happened.
    QCOMPARE(contentsOf(notes), notesText);
    // Whatever the user is told never names a file that is not the recording.
    QStringList told;
    for (const QList<QVariant> &signal : std::as_const(stopped))
        told << signal.at(0).toString();
    if (failure)
        told << failure->message();
    for (const QString &text : std::as_const(told))
        QVERIFY2(swapped ? !text.contains(QStringLiteral("CapturedAudio")) : !text.contains(moved), qPrintable(text));

    if (ending == QLatin1String("cancelled")) {
        if (swapped) // what the user's program moved aside is no longer the recording's to delete
            QVERIFY(QFileInfo(name).isSymLink());
        else
            QVERIFY(recordingsIn(m_folder).isEmpty());
        return;
    }
    const QString recording = swapped ? moved : name;
    const TestAudio::ReadBack readBack = TestAudio::readBack(recording);
    QVERIFY(readBack.opened);
    QVERIFY(!readBack.decodeError);
    const double seconds = double(readBack.decodedSamples) / 16000.0;
    if (ending == QLatin1String("finished")) {
        if (swapped) {
            QVERIFY(failure);
            QCOMPARE(failure->errorCase(), SystemAudioCaptureError::Case::audioFileLost);
            QVERIFY2(failure->message().startsWith(lostSentence + m_folder + QStringLiteral(" was moved")),
                     qPrintable(failure->message()));
        } else {
            QVERIFY2(!failure, qPrintable(failure ? failure->message() : QString()));
            QCOMPARE(url, std::optional<QUrl>(QUrl::fromLocalFile(name)));
            QVERIFY2(std::abs(readBack.containerDuration - 5.0) <= 1.0, qPrintable(QString::number(readBack.containerDuration)));
        }
        // Written whole, wherever it is now.
        QVERIFY2(std::abs(seconds - 5.0) <= 0.25, qPrintable(QString::number(seconds)));
    } else {
        QVERIFY(failure);
        QCOMPARE(failure->errorCase(), SystemAudioCaptureError::Case::failedToWriteAudioFile);
        if (swapped) {
            QVERIFY(failure->keptFile().isEmpty());
            QVERIFY2(failure->message().contains(lostSentence + m_folder), qPrintable(failure->message()));
        } else {
            QCOMPARE(failure->keptFile(), name);
            QVERIFY2(failure->message().endsWith(QStringLiteral(" The recording up to that moment is kept: ") + name),
                     qPrintable(failure->message()));
        }
        // Cut back to its last whole fragment, in the file it made.
        QVERIFY2(seconds >= 1.0 && seconds <= 4.0, qPrintable(QString::number(seconds)));
    }
    QCOMPARE(QFileInfo(name).isSymLink(), swapped);
    QCOMPARE(QFileInfo::exists(moved), swapped);
    const std::vector<qint16> before(speech.begin(),
                                     speech.begin() + qsizetype(std::min(readBack.decodedSamples, qint64(speech.size()))));
    QVERIFY2(signalToError(before, readBack.samples) > 20, qPrintable(QString::number(signalToError(before, readBack.samples))));
}

QTEST_GUILESS_MAIN(tst_LocalAudioRecordingFolder)
#include "tst_LocalAudioRecordingFolder.moc"
