/*
 * Decides whether a meeting is under way from three readings taken in one call: the process table,
 * the X11 window list, and the sink inputs that the PulseAudio layer has cached. The window list
 * is read under X11, and under Wayland only when an Xwayland process is in the table. The process
 * table becomes candidates: one per process matched to a meeting application, each tied to its
 * application's outermost ancestor of the same application, with one name shared by all its
 * processes. Normal-layer windows are labelled with those names. The static detectMeeting then
 * ranks the evidence: a meeting signal in a candidate's large window, then audio from a
 * candidate's application, then a large window matched by title and owner alone.
 */
#include "detection/MeetingSignalScan.h"

#include "platform/ProcessAudioActivity.h"
#include "platform/PulseAudioContext.h"

#include <algorithm>
#include <unordered_map>

namespace {

// Both sides must reach their minimum. A 360 by 220 window is large; a 1000 by 219 window is not.
bool isLarge(const MeetingSignalScan::VisibleWindow &window)
{
    return window.bounds.width() >= MeetingSignalScan::largeWindowMinimumWidth
        && window.bounds.height() >= MeetingSignalScan::largeWindowMinimumHeight;
}

// XWayland started by the desktop for its X11 clients, running as the user.
bool isXWaylandRunning(const std::vector<RunningProcess> &processes)
{
    // Only an exact process name counts. A Wayland session with no such process is scanned without
    // any windows.
    return std::any_of(processes.begin(), processes.end(),
                       [](const RunningProcess &process) { return process.name == QLatin1String("Xwayland"); });
}

// By the desktop's name of the process, else by its executable and the kernel's name.
std::optional<MeetingApp> meetingAppOf(const RunningProcess &process, const RunningApplicationNames &names)
{
    // The desktop's name is tried first. When it exists but matches no meeting application, the
    // process's own identifier and name still get a turn below.
    if (const RunningApplicationNames::Name *name = names.desktopName(process.processId)) {
        if (const auto app = MeetingApps::matchRunningApplication(name->identifier, name->name))
            return app;
    }
    return MeetingApps::matchRunningApplication(process.identifier, process.name);
}

} // namespace

// Under Wayland the window list is limited to XWayland clients. The process table root and the
// application directories are kept for every later scan.
MeetingSignalScan::MeetingSignalScan(std::shared_ptr<PulseAudioContext> pulseAudio, double devicePixelRatio,
                                     QStringList applicationDirectories, QString procRoot)
    : m_pulseAudio(std::move(pulseAudio))
    , m_windowList({}, devicePixelRatio, X11WindowList::UnderWayland::xwaylandClients)
    , m_processList(std::move(procRoot))
    , m_desktopApplications(std::move(applicationDirectories))
{
}

MeetingSignalScan::~MeetingSignalScan() = default;

// The process table is read first because it decides whether windows are read at all, and which
// names and candidates the later steps see. Audio is read last, from cached data.
std::optional<DetectedMeeting> MeetingSignalScan::detectMeeting(bool includeAudioOutput)
{
    const auto processes = m_processList.read();
    std::optional<X11WindowListSnapshot> snapshot;
    // Outside Wayland the windows are always read. Under Wayland, without Xwayland in the table
    // just read, `snapshot` stays empty and visibleWindows returns no windows.
    if (!X11WindowList::isWaylandSession() || isXWaylandRunning(processes))
        snapshot = m_windowList.read();
    // The desktop entries are brought up to date before the names are built from them.
    m_desktopApplications.refreshIfChanged();
    const RunningApplicationNames names(processes, snapshot, m_desktopApplications);
    const auto candidates = runningMeetingCandidates(processes, names);
    const auto windows = visibleWindows(snapshot, names, candidates);
    // The cache of the PulseAudio layer, read without a call to the server.
    const ProcessAudioActivity activity(m_pulseAudio ? m_pulseAudio->sinkInputs()
                                                     : std::vector<PulseAudioContext::SinkInput>{},
                                        processes);
    // `activity` lives until this call returns, so capturing it by reference in the callback holds
    // for the whole detection.
    return detectMeeting(windows, candidates, [&activity](qint32 pid) { return activity.isRunningOutput(pid); },
                         includeAudioOutput);
}

std::vector<MeetingSignalScan::VisibleWindow>
MeetingSignalScan::visibleWindows(const std::optional<X11WindowListSnapshot> &snapshot,
                                  const RunningApplicationNames &names, const std::vector<Candidate> &candidates)
{
    std::vector<VisibleWindow> windows;
    // With no snapshot the result is empty, and only the audio pass can find a meeting.
    if (!snapshot)
        return windows;
    // Maps each process id to its candidate, pointing into `candidates`. If two candidates share
    // an id, emplace keeps the first.
    std::unordered_map<qint32, const Candidate *> meetingProcesses;
    for (const Candidate &candidate : candidates)
        meetingProcesses.emplace(candidate.processID, &candidate);

    for (const X11Window &window : snapshot->windows) {
        // Windows of other layers, and windows whose owner process is unknown, are dropped.
        if (window.layer != X11Window::normalLayer || !window.processId)
            continue;
        // A zero or negative side drops the window before the size test.
        if (window.bounds.width() <= 0 || window.bounds.height() <= 0)
            continue;
        VisibleWindow visible;
        visible.processID = qint32(*window.processId);
        const auto meetingProcess = meetingProcesses.find(visible.processID);
        // A meeting process's window takes the application's shared name, so every process of one
        // application shows the same owner name. Other windows take the name the
        // running-application names give.
        visible.ownerName = meetingProcess != meetingProcesses.end() ? meetingProcess->second->appName
                                                                     : names.ownerNameOf(window);
        visible.title = window.title;
        visible.bounds = window.bounds;
        // The snapshot's order is kept, and detectMeeting takes the first window that matches.
        windows.push_back(std::move(visible));
    }
    return windows;
}

std::vector<MeetingSignalScan::Candidate>
MeetingSignalScan::runningMeetingCandidates(const std::vector<RunningProcess> &processes,
                                            const RunningApplicationNames &names)
{
    // Two maps are built in one pass: every process's parent, and the meeting application of each
    // process that matches one.
    std::unordered_map<qint32, MeetingApp> apps;
    std::unordered_map<qint32, qint32> parents;
    parents.reserve(processes.size());
    for (const RunningProcess &process : processes) {
        // Every process gets a parent entry, matched or not, so the ancestor walk below can pass
        // through other programs.
        parents.emplace(process.processId, process.parentProcessId);
        if (const auto app = meetingAppOf(process, names))
            apps.emplace(process.processId, *app);
    }

    // The application's name is the best any of its processes has: from the strongest source,
    // the first process's on a tie, else the lowest process id's.
    struct BestName
    {
        std::optional<RunningApplicationNames::Name> name;
        bool ofFirstProcess = false;
    };
    std::vector<Candidate> candidates;
    std::unordered_map<qint32, BestName> applicationNames;
    for (const RunningProcess &process : processes) {
        const auto app = apps.find(process.processId);
        if (app == apps.end())
            continue;
        // The application's first process: the outermost ancestor of the same application. The
        // walk passes through other programs (a shell between a launcher and its client); the
        // bound guards against a table read while it changed.
        qint32 root = process.processId;
        qint32 pid = process.processId;
        // The walk stops at an unknown parent, a parent id of zero or below, or a process that is
        // its own parent. Otherwise it goes on until the step bound is reached.
        for (std::size_t step = 0; step < processes.size(); ++step) {
            const auto parent = parents.find(pid);
            if (parent == parents.end() || parent->second <= 0 || parent->second == pid)
                break;
            pid = parent->second;
            const auto parentApp = apps.find(pid);
            // Only an ancestor of the same application moves the root. For example, take client
            // 300 under shell 200 under launcher 100, where 100 and 300 are the same application.
            // The walk visits 200 and then 100, and the root becomes 100.
            if (parentApp != apps.end() && parentApp->second == app->second)
                root = pid;
        }
        // The name is left empty here. A later process of the same application may carry a better
        // one, so names are filled in after all processes are seen.
        candidates.push_back(Candidate{app->second, QString(), process.processId, root});

        auto name = names.forProcess(process.processId);
        // operator[] creates an empty entry the first time a root is seen, so the final loop finds
        // an entry for every candidate.
        BestName &best = applicationNames[root];
        const bool isFirst = process.processId == root;
        // On an equal source, only the root process displaces an earlier name. For example, if 300
        // is seen first and its root 100 comes later with the same source, 100's name replaces it;
        // a third process with that source does not.
        if (name && (!best.name || name->source > best.name->source
                     || (name->source == best.name->source && isFirst && !best.ofFirstProcess)))
            best = BestName{std::move(name), isFirst};
    }
    for (Candidate &candidate : candidates) {
        const auto &name = applicationNames[candidate.applicationProcessID].name;
        // A missing or empty best name falls back to the meeting application's display name.
        candidate.appName = name && !name->name.isEmpty() ? name->name : MeetingApps::displayName(candidate.meetingApp);
    }
    return candidates;
}

std::optional<DetectedMeeting> MeetingSignalScan::detectMeeting(const std::vector<VisibleWindow> &windows,
                                                                const std::vector<Candidate> &candidates,
                                                                const std::function<bool(qint32)> &isProcessRunningOutput,
                                                                bool includeAudioOutput)
{
    // Only large windows take part in any of the three passes, in the order of `windows`.
    std::vector<const VisibleWindow *> large;
    for (const VisibleWindow &window : windows) {
        if (isLarge(window))
            large.push_back(&window);
    }

    // A meeting window of any process of an application beats audio alone: a launcher that
    // plays because its client does is the same meeting, seen less well.
    for (const Candidate &candidate : candidates) {
        // First pass, in candidate order: the window must belong to exactly this candidate's
        // process. The result carries the application's first process, and the audio flag is asked
        // of that process, not of the window's owner.
        for (const VisibleWindow *window : large) {
            if (window->processID != candidate.processID)
                continue;
            if (MeetingApps::hasMeetingSignal(candidate.meetingApp, window->title, window->ownerName)) {
                return DetectedMeeting{candidate.meetingApp, candidate.appName, candidate.applicationProcessID,
                                       window->title, isProcessRunningOutput(candidate.applicationProcessID),
                                       MeetingDetectionSource::windowSignal};
            }
        }
    }
    // Second pass, only when asked for. The first candidate, in process order, whose application
    // process plays audio wins, even with no window. Candidates of one application all ask about
    // the same process.
    if (includeAudioOutput) {
        // Maps a process to its application's first process, so a window of any of the
        // application's processes can supply the title.
        std::unordered_map<qint32, qint32> applicationOf;
        for (const Candidate &candidate : candidates)
            applicationOf.emplace(candidate.processID, candidate.applicationProcessID);
        for (const Candidate &candidate : candidates) {
            if (!isProcessRunningOutput(candidate.applicationProcessID))
                continue;
            // The title of the application's first large window, of whichever of its processes.
            std::optional<QString> title;
            for (const VisibleWindow *window : large) {
                const auto application = applicationOf.find(window->processID);
                if (application != applicationOf.end() && application->second == candidate.applicationProcessID) {
                    title = window->title;
                    break;
                }
            }
            // The title stays empty when the application has no large window. The audio flag is
            // true because this candidate passed the check above.
            return DetectedMeeting{candidate.meetingApp, candidate.appName, candidate.applicationProcessID, title,
                                   true, MeetingDetectionSource::audioOutput};
        }
    }

    // No running meeting application said anything: the windows alone, by title and owner.
    for (const VisibleWindow *window : large) {
        // Third pass: the window is matched by title and owner. If that match shows no signal,
        // another matching application is tried, and the window counts only if the final match
        // shows one. The meeting is reported under the window's own process, with the display name
        // rather than a candidate's name.
        auto app = MeetingApps::matchWindow(window->title, window->ownerName);
        if (app && !MeetingApps::hasMeetingSignal(*app, window->title, window->ownerName))
            app = MeetingApps::otherMatchingApp(*app, window->title, window->ownerName);
        if (app && MeetingApps::hasMeetingSignal(*app, window->title, window->ownerName)) {
            return DetectedMeeting{*app, MeetingApps::displayName(*app), window->processID, window->title,
                                   isProcessRunningOutput(window->processID), MeetingDetectionSource::windowSignal};
        }
    }
    // No window signal and no audio were found. This is also the result for no large windows when
    // audio is not included.
    return std::nullopt;
}
