/*
 * Fakes a GraphQL meeting-history server for tests by routing POST requests on the GraphQL path of
 * a FakeBackend into handle(). handle() checks the bearer token and the body shape, records each
 * call, and checks the document against a fixed table of operations. It then answers either from a
 * per-operation queue of scripted replies or through dispatch() into handlers that read and change
 * an in-memory map of meetings. Meetings carry a revision that every successful update or delete
 * raises, which gives optimistic-concurrency conflicts. Derived fields are recomputed on each
 * write, and test helpers can inspect state, force conflicts, or save meetings to a CBOR file and
 * load them back.
 */
#include "support/FakeHistoryBackend.h"

#include <QCborArray>
#include <QCborMap>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

#include <algorithm>

namespace {

// The operations the backend knows, by name, each with the variables it declares and their
// types as the schema has them.
struct Operation
{
    // Compared against the keyword that opens the document, so a query sent as a mutation is
    // rejected.
    QString kind; // "query" or "mutation"
    // Variable name to its schema type; a declared set must equal this map exactly, with the same
    // names and the same type text.
    QMap<QString, QString> variables;
};

// The single table that operationMismatch() checks documents against; dispatch() and the field
// table in scripted() cover the same names.
const QMap<QString, Operation> &knownOperations()
{
    // Function-local static, built once on first use and shared by every call.
    static const QMap<QString, Operation> operations{
        {QStringLiteral("RecoverMeetingSession"),
         {QStringLiteral("query"), {{QStringLiteral("workspaceId"), QStringLiteral("ID!")}, {QStringLiteral("limit"), QStringLiteral("Int")}}}},
        {QStringLiteral("StartMeetingSession"),
         {QStringLiteral("mutation"), {{QStringLiteral("input"), QStringLiteral("StartMeetingSessionInput!")}}}},
        {QStringLiteral("UpdateMeetingSession"),
         {QStringLiteral("mutation"),
          {{QStringLiteral("id"), QStringLiteral("ID!")}, {QStringLiteral("input"), QStringLiteral("UpdateMeetingSessionInput!")}}}},
        {QStringLiteral("MeetingSessionRevision"), {QStringLiteral("query"), {{QStringLiteral("id"), QStringLiteral("ID!")}}}},
        {QStringLiteral("MeetingSessions"),
         {QStringLiteral("query"),
          {{QStringLiteral("workspaceId"), QStringLiteral("ID!")}, {QStringLiteral("limit"), QStringLiteral("Int")},
           {QStringLiteral("cursor"), QStringLiteral("String")}, {QStringLiteral("q"), QStringLiteral("String")},
           {QStringLiteral("dateFrom"), QStringLiteral("String")}, {QStringLiteral("dateTo"), QStringLiteral("String")}}}},
        {QStringLiteral("MeetingSession"), {QStringLiteral("query"), {{QStringLiteral("id"), QStringLiteral("ID!")}}}},
        {QStringLiteral("DeleteMeetingSession"), {QStringLiteral("mutation"), {{QStringLiteral("id"), QStringLiteral("ID!")}}}},
    };
    // Returned by reference; the static outlives every caller.
    return operations;
}

// Why a document and its variables do not fit the named operation; empty when they fit.
QString operationMismatch(const QString &query, const QJsonObject &variables)
{
    // Only accepts a document that starts exactly with "query Name(...) {" or "mutation Name(...)
    // {", with single spaces and parentheses, so an operation without a variable list never
    // matches.
    static const QRegularExpression header(QStringLiteral("^(query|mutation) (\\w+)\\(([^)]*)\\) \\{"));
    const QRegularExpressionMatch match = header.match(query);
    // Looked up before hasMatch() is checked; on no match the captured name is empty and the next
    // test rejects it anyway.
    const auto operation = knownOperations().constFind(match.captured(2));
    if (!match.hasMatch() || operation == knownOperations().constEnd())
        return QStringLiteral("unknown operation");
    if (match.captured(1) != operation->kind)
        return QStringLiteral("not a %1").arg(operation->kind);
    // Parses the parenthesised list, e.g. "$id: ID!, $input: UpdateMeetingSessionInput!" gives
    // {id: "ID!", input: "UpdateMeetingSessionInput!"}.
    QMap<QString, QString> declared;
    static const QRegularExpression declaration(QStringLiteral("\\$(\\w+): ([\\w!\\[\\]]+)"));
    for (auto it = declaration.globalMatch(match.captured(3)); it.hasNext();) {
        const QRegularExpressionMatch variable = it.next();
        declared.insert(variable.captured(1), variable.captured(2));
    }
    // QMap equality compares keys and type strings, so a missing, extra or retyped variable such
    // as "ID" instead of "ID!" all fail here.
    if (declared != operation->variables)
        return QStringLiteral("declares other variables");
    // Each sent variable must have been declared; this stops values the document never names.
    for (auto it = variables.constBegin(); it != variables.constEnd(); ++it) {
        if (!declared.contains(it.key()))
            return QStringLiteral("undeclared variable %1").arg(it.key());
    }
    // A variable whose type ends in "!" may not be sent as an explicit JSON null.
    for (auto it = declared.constBegin(); it != declared.constEnd(); ++it) {
        if (it.value().endsWith(QLatin1Char('!')) && variables.value(it.key()).isNull())
            return QStringLiteral("missing variable %1").arg(it.key());
    }
    // An empty string means the document fits.
    return QString();
}

// Every key a StartMeetingSession input may carry; any other key makes inputProblem() report an
// undefined field.
const QSet<QString> startInputKeys{
    QStringLiteral("workspaceId"), QStringLiteral("title"), QStringLiteral("startedAt"), QStringLiteral("processedByApp"),
    QStringLiteral("inputLanguage"), QStringLiteral("translationLanguage"), QStringLiteral("translationEnabled"),
    QStringLiteral("recordingEnabled"), QStringLiteral("microphoneLabel"), QStringLiteral("sessionParams"),
};
// Subset of startInputKeys that must be present in a start input.
const QSet<QString> startRequiredKeys{
    QStringLiteral("workspaceId"), QStringLiteral("startedAt"), QStringLiteral("processedByApp"),
    QStringLiteral("inputLanguage"), QStringLiteral("translationEnabled"), QStringLiteral("recordingEnabled"),
    QStringLiteral("sessionParams"),
};
// Every key an UpdateMeetingSession input may carry, including the contentSnapshot flag, which
// update() checks but never stores.
const QSet<QString> updateInputKeys{
    QStringLiteral("revision"), QStringLiteral("status"), QStringLiteral("processedByApp"), QStringLiteral("transcriptJson"),
    QStringLiteral("translationJson"), QStringLiteral("summaryText"), QStringLiteral("protocolText"),
    QStringLiteral("suggestedAnswerText"), QStringLiteral("inputLanguage"), QStringLiteral("translationLanguage"),
    QStringLiteral("translationEnabled"), QStringLiteral("recordingEnabled"), QStringLiteral("microphoneLabel"),
    QStringLiteral("durationSeconds"), QStringLiteral("endedAt"), QStringLiteral("sessionParams"),
    QStringLiteral("contentSnapshot"),
};
// Keys every update must send; update() writes these over the stored fields on each call.
const QSet<QString> updateRequiredKeys{
    QStringLiteral("revision"), QStringLiteral("status"), QStringLiteral("processedByApp"), QStringLiteral("transcriptJson"),
    QStringLiteral("translationJson"), QStringLiteral("inputLanguage"), QStringLiteral("translationEnabled"),
    QStringLiteral("recordingEnabled"), QStringLiteral("sessionParams"),
};
// The fields list() copies from the full detail object into each list item, in this order.
const QStringList listItemKeys{
    QStringLiteral("id"), QStringLiteral("title"), QStringLiteral("status"), QStringLiteral("startedAt"),
    QStringLiteral("updatedAt"), QStringLiteral("durationSeconds"), QStringLiteral("processedByApp"),
    QStringLiteral("previewText"), QStringLiteral("inputLanguage"), QStringLiteral("translationLanguage"),
    QStringLiteral("translationEnabled"), QStringLiteral("recordingEnabled"), QStringLiteral("wordCount"),
    QStringLiteral("lineCount"), QStringLiteral("hasSummary"), QStringLiteral("hasProtocol"),
    QStringLiteral("hasSuggestedAnswer"),
};

// UTC with whole seconds and a literal Z, e.g. 09:26:53.500 local in UTC+1 gives "...T08:26:53Z".
QString historyDateText(const QDateTime &date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

// Tries the millisecond ISO form first, then plain ISO; text that neither accepts gives nullopt,
// including an empty string.
std::optional<QDateTime> parseIso(const QString &text)
{
    QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!date.isValid())
        date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

// The input's problem in the terms a GraphQL server reports it, or nothing.
std::optional<QString> inputProblem(const QJsonObject &input, const QSet<QString> &allowed, const QSet<QString> &required)
{
    // Checks run in a fixed order, so the first problem found is the one reported: unknown keys,
    // then nulls, then missing required keys, then sessionParams.
    for (auto it = input.constBegin(); it != input.constEnd(); ++it) {
        if (!allowed.contains(it.key()))
            return QStringLiteral("Field \"%1\" is not defined by the input type.").arg(it.key());
        // A present key with a JSON null value is refused; optional fields must be omitted
        // instead.
        if (it->isNull())
            return QStringLiteral("Field \"%1\" must be left out rather than null.").arg(it.key());
    }
    // Only checks presence; a required key with the wrong JSON type passes here.
    for (const QString &key : required) {
        if (!input.contains(key))
            return QStringLiteral("Field \"%1\" of required type was not provided.").arg(key);
    }
    // A missing or non-object sessionParams becomes an empty object, so it fails the client/source
    // check below.
    const QJsonObject params = input.value(QStringLiteral("sessionParams")).toObject();
    if (!params.value(QStringLiteral("client")).isString() || !params.value(QStringLiteral("source")).isString())
        return QStringLiteral("sessionParams needs client and source.");
    return std::nullopt;
}

// Each block becomes one line, e.g. {timestamp: "00:05", speakerLabel: "Ann", text: "Hi"} gives
// "[00:05] Ann: Hi"; without a speaker it is "[00:05] Hi".
QString transcriptText(const QJsonArray &blocks)
{
    QStringList lines;
    for (const QJsonValue &value : blocks) {
        const QJsonObject block = value.toObject();
        const QString speaker = block.value(QStringLiteral("speakerLabel")).toString();
        QString line = QStringLiteral("[%1] ").arg(block.value(QStringLiteral("timestamp")).toString());
        if (!speaker.isEmpty())
            line += speaker + QStringLiteral(": ");
        line += block.value(QStringLiteral("text")).toString();
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}

// An empty text becomes JSON null, so an empty transcript stores transcriptText as null rather
// than "".
QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// Server-side derived fields: plain texts, counters and flags.
void refreshDerivedFields(QJsonObject &fields)
{
    // Reads the stored arrays; a missing or non-array value counts as empty, which gives zero
    // counts and null texts.
    const QJsonArray transcript = fields.value(QStringLiteral("transcriptJson")).toArray();
    const QJsonArray translation = fields.value(QStringLiteral("translationJson")).toArray();
    const QString transcriptPlain = transcriptText(transcript);
    QStringList translationLines;
    for (const QJsonValue &value : translation)
        translationLines.append(value.toObject().value(QStringLiteral("text")).toString());
    // Words are runs between single spaces with empty parts skipped, e.g. "hello  world " counts
    // 2; tabs and newlines do not split.
    qint64 words = 0;
    for (const QJsonValue &value : transcript)
        words += value.toObject().value(QStringLiteral("text")).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts).size();

    fields.insert(QStringLiteral("transcriptText"), textOrNull(transcriptPlain));
    fields.insert(QStringLiteral("translationText"), textOrNull(translationLines.join(QLatin1Char('\n'))));
    QString preview;
    // The preview is at most the first 120 characters of the first block's text, or null when
    // there are no blocks.
    if (!transcript.isEmpty())
        preview = transcript.first().toObject().value(QStringLiteral("text")).toString().left(120);
    fields.insert(QStringLiteral("previewText"), textOrNull(preview));
    fields.insert(QStringLiteral("wordCount"), words);
    fields.insert(QStringLiteral("lineCount"), transcript.size());
    // A flag is true only for a non-empty string; null, missing or non-string values all give
    // false.
    const bool hasSummary = !fields.value(QStringLiteral("summaryText")).toString().isEmpty();
    const bool hasProtocol = !fields.value(QStringLiteral("protocolText")).toString().isEmpty();
    const bool hasAnswer = !fields.value(QStringLiteral("suggestedAnswerText")).toString().isEmpty();
    fields.insert(QStringLiteral("hasSummary"), hasSummary);
    fields.insert(QStringLiteral("hasProtocol"), hasProtocol);
    fields.insert(QStringLiteral("hasSuggestedAnswer"), hasAnswer);
    // statsJson repeats the counts and flags just written at top level, so both always agree after
    // a refresh.
    QJsonObject stats;
    stats.insert(QStringLiteral("wordCount"), words);
    stats.insert(QStringLiteral("lineCount"), transcript.size());
    stats.insert(QStringLiteral("hasSummary"), hasSummary);
    stats.insert(QStringLiteral("hasProtocol"), hasProtocol);
    stats.insert(QStringLiteral("hasSuggestedAnswer"), hasAnswer);
    fields.insert(QStringLiteral("statsJson"), stats);
}

// Base64 of "offset:N", e.g. 20 encodes the bytes "offset:20"; decodeCursor() reverses it.
QString encodeCursor(int offset)
{
    return QString::fromLatin1(QByteArray("offset:" + QByteArray::number(offset)).toBase64());
}

std::optional<int> decodeCursor(const QString &cursor)
{
    // Any string that does not decode to the "offset:" prefix is rejected, including an empty
    // cursor.
    const QByteArray decoded = QByteArray::fromBase64(cursor.toLatin1());
    if (!decoded.startsWith("offset:"))
        return std::nullopt;
    bool ok = false;
    // Skips the seven characters of "offset:"; non-numeric or negative remainders are refused.
    const int offset = decoded.mid(7).toInt(&ok);
    if (!ok || offset < 0)
        return std::nullopt;
    return offset;
}

} // namespace

// ---- Scripted replies ----

FakeHistoryBackend::ScriptedReply FakeHistoryBackend::ScriptedReply::error(std::optional<QString> message, std::optional<QString> code)
{
    // Plain GraphQL error: the body has an errors array and no data key.
    ScriptedReply reply;
    reply.kind = Kind::graphQLError;
    reply.message = std::move(message);
    reply.code = std::move(code);
    return reply;
}

FakeHistoryBackend::ScriptedReply FakeHistoryBackend::ScriptedReply::errorBesideNullData(std::optional<QString> message,
                                                                                         std::optional<QString> code)
{
    // Same message and code as error(), but the body carries "data": null beside the errors.
    ScriptedReply reply = error(std::move(message), std::move(code));
    reply.kind = Kind::errorBesideNullData;
    return reply;
}

FakeHistoryBackend::ScriptedReply FakeHistoryBackend::ScriptedReply::errorBesideNullField(std::optional<QString> message,
                                                                                          std::optional<QString> code)
{
    // The body carries data with the operation's top-level field set to null, using the field
    // table in scripted().
    ScriptedReply reply = error(std::move(message), std::move(code));
    reply.kind = Kind::errorBesideNullField;
    return reply;
}

FakeHistoryBackend::ScriptedReply FakeHistoryBackend::ScriptedReply::httpFailure(int status, const QByteArray &body,
                                                                                 const QByteArray &contentType)
{
    // Sent raw through FakeResponse::text with the given status, body and content type.
    ScriptedReply reply;
    reply.kind = Kind::httpFailure;
    reply.status = status;
    reply.body = body;
    reply.contentType = contentType;
    return reply;
}

FakeHistoryBackend::ScriptedReply FakeHistoryBackend::ScriptedReply::brokenCompression()
{
    // A 200 reply labelled application/json; the Content-Encoding header set next makes the client
    // try to decompress the body.
    ScriptedReply reply = httpFailure(200, QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03not-deflate-data", 24),
                                      "application/json");
    reply.contentEncoding = "gzip";
    return reply;
}

FakeHistoryBackend::ScriptedReply FakeHistoryBackend::ScriptedReply::dropConnection(bool commitFirst)
{
    ScriptedReply reply;
    reply.kind = Kind::dropConnection;
    reply.commitFirst = commitFirst;
    // With times at zero, handle() never removes this reply, so every later call of the operation
    // drops the connection until the queue is changed.
    reply.times = 0;
    return reply;
}

FakeHistoryBackend::ScriptedReply FakeHistoryBackend::ScriptedReply::hang(bool commitFirst)
{
    ScriptedReply reply;
    // times keeps its default here, unlike dropConnection().
    reply.kind = Kind::hang;
    reply.commitFirst = commitFirst;
    return reply;
}

// ---- Setup ----

FakeHistoryBackend::FakeHistoryBackend(FakeBackend *backend, QObject *parent)
    : QObject(parent)
    , m_backend(backend)
    , m_now(QDateTime(QDate(2025, 3, 14), QTime(9, 26, 53), QTimeZone::utc()))
{
    // The route calls handle() on this object, so it must stay alive while the backend can still
    // receive requests.
    m_backend->route("POST", QString::fromLatin1(graphQLPath), [this](const RecordedRequest &request) { return handle(request); });
}

QString FakeHistoryBackend::operationName(const QString &query)
{
    // Takes the name after the opening keyword; yields an empty string when the document does not
    // start that way.
    static const QRegularExpression pattern(QStringLiteral("^(?:query|mutation) (\\w+)"));
    return pattern.match(query).captured(1);
}

void FakeHistoryBackend::script(const QString &operationName, const ScriptedReply &reply)
{
    // Replies queue per operation name and handle() uses them front first.
    m_scripts[operationName].append(reply);
}

QString FakeHistoryBackend::nowText() const
{
    // All timestamps come from m_now, set once in the constructor, so they repeat exactly from run
    // to run.
    return historyDateText(m_now);
}

QString FakeHistoryBackend::addMeeting(const QString &workspaceId, const QJsonObject &fields)
{
    Meeting meeting;
    // Pre-increment makes ids start at "meeting-1"; order takes the same serial, so it records
    // creation order for sorting.
    meeting.id = QStringLiteral("meeting-%1").arg(++m_serial);
    meeting.workspaceId = workspaceId;
    meeting.order = m_serial;
    // Defaults for every stored field, with status "active" and the start and audit times at the
    // fixed clock.
    QJsonObject defaults{
        {QStringLiteral("title"), QJsonValue::Null},
        {QStringLiteral("status"), QStringLiteral("active")},
        {QStringLiteral("startedAt"), nowText()},
        {QStringLiteral("endedAt"), QJsonValue::Null},
        {QStringLiteral("durationSeconds"), QJsonValue::Null},
        {QStringLiteral("processedByApp"), QStringLiteral("macos")},
        {QStringLiteral("inputLanguage"), QStringLiteral("en")},
        {QStringLiteral("translationLanguage"), QJsonValue::Null},
        {QStringLiteral("translationEnabled"), false},
        {QStringLiteral("recordingEnabled"), false},
        {QStringLiteral("microphoneLabel"), QJsonValue::Null},
        {QStringLiteral("transcriptJson"), QJsonArray()},
        {QStringLiteral("translationJson"), QJsonArray()},
        {QStringLiteral("summaryText"), QJsonValue::Null},
        {QStringLiteral("protocolText"), QJsonValue::Null},
        {QStringLiteral("suggestedAnswerText"), QJsonValue::Null},
        {QStringLiteral("sessionParams"), QJsonValue::Null},
        {QStringLiteral("createdAt"), nowText()},
        {QStringLiteral("updatedAt"), nowText()},
        {QStringLiteral("deletedAt"), QJsonValue::Null},
    };
    // Caller fields replace the defaults key by key; any derived keys passed in are overwritten by
    // the refresh that follows.
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
        defaults.insert(it.key(), it.value());
    refreshDerivedFields(defaults);
    meeting.fields = defaults;
    m_meetings.insert(meeting.id, meeting);
    return meeting.id;
}

// Deleted meetings are still returned here, with the same shape the MeetingSession query uses.
std::optional<QJsonObject> FakeHistoryBackend::meeting(const QString &id) const
{
    const auto it = m_meetings.constFind(id);
    if (it == m_meetings.constEnd())
        return std::nullopt;
    return detailJson(*it);
}

bool FakeHistoryBackend::isDeleted(const QString &id) const
{
    // An unknown id reads a default-constructed Meeting.
    return m_meetings.value(id).deleted;
}

// Every stored meeting in creation order, deleted ones included, unlike visibleMeetings().
QStringList FakeHistoryBackend::meetingIds() const
{
    QList<const Meeting *> meetings;
    for (const Meeting &meeting : m_meetings)
        meetings.append(&meeting);
    // Pointers point into m_meetings and are used only before the map can change.
    std::sort(meetings.begin(), meetings.end(), [](const Meeting *a, const Meeting *b) { return a->order < b->order; });
    QStringList ids;
    for (const Meeting *meeting : meetings)
        ids.append(meeting->id);
    return ids;
}

bool FakeHistoryBackend::setMeetingsAside(const QString &filePath)
{
    {
        QCborArray entries;
        for (const Meeting &meeting : std::as_const(m_meetings)) {
            QCborMap entry;
            entry.insert(QStringLiteral("id"), meeting.id);
            entry.insert(QStringLiteral("workspaceId"), meeting.workspaceId);
            // revision, order and the flags travel outside fields, so detailJson() can put id,
            // workspaceId and revision back on top.
            entry.insert(QStringLiteral("revision"), meeting.revision);
            entry.insert(QStringLiteral("order"), meeting.order);
            entry.insert(QStringLiteral("contentUnavailable"), meeting.contentUnavailable);
            entry.insert(QStringLiteral("deleted"), meeting.deleted);
            entry.insert(QStringLiteral("fields"), QCborMap::fromJsonObject(meeting.fields));
            entries.append(entry);
        }
        QFile file(filePath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(QCborValue(entries).toCbor()) < 0 || !file.flush())
            return false;
    }
    // m_serial is kept, so meetings added while these are set aside get new ids that do not
    // collide on return.
    m_meetings.clear();
    return true;
}

// Leaves the map unchanged when the file cannot be opened or parsed.
bool FakeHistoryBackend::bringMeetingsBack(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QCborParserError error;
    const QCborValue entries = QCborValue::fromCbor(file.readAll(), &error);
    if (error.error != QCborError::NoError || !entries.isArray())
        return false;
    // Entries are merged in; an entry whose id already exists replaces the current meeting, and
    // other meetings stay.
    for (const QCborValue &value : entries.toArray()) {
        const QCborMap entry = value.toMap();
        Meeting meeting;
        meeting.id = entry.value(QStringLiteral("id")).toString();
        meeting.workspaceId = entry.value(QStringLiteral("workspaceId")).toString();
        meeting.revision = entry.value(QStringLiteral("revision")).toInteger();
        meeting.order = int(entry.value(QStringLiteral("order")).toInteger());
        meeting.contentUnavailable = entry.value(QStringLiteral("contentUnavailable")).toBool();
        meeting.deleted = entry.value(QStringLiteral("deleted")).toBool();
        meeting.fields = entry.value(QStringLiteral("fields")).toMap().toJsonObject();
        m_meetings.insert(meeting.id, meeting);
    }
    return true;
}

// Unknown ids read the revision of a default-constructed Meeting.
qint64 FakeHistoryBackend::revisionOf(const QString &id) const
{
    return m_meetings.value(id).revision;
}

int FakeHistoryBackend::meetingCount() const
{
    // Counts live meetings across all workspaces.
    return int(std::count_if(m_meetings.cbegin(), m_meetings.cend(), [](const Meeting &m) { return !m.deleted; }));
}

// Raises the stored revision so that a client still holding the old one gets a CONFLICT on its
// next update; unknown ids are ignored.
void FakeHistoryBackend::bumpRevision(const QString &id)
{
    if (m_meetings.contains(id))
        ++m_meetings[id].revision;
}

// Afterwards update() refuses changes until one arrives with contentSnapshot true, which clears
// the flag.
void FakeHistoryBackend::setContentUnavailable(const QString &id)
{
    if (m_meetings.contains(id))
        m_meetings[id].contentUnavailable = true;
}

// One entry per recorded call, in arrival order, including calls whose documents failed
// validation.
QStringList FakeHistoryBackend::operationNames() const
{
    QStringList names;
    for (const Call &call : m_calls)
        names.append(call.operationName);
    return names;
}

// ---- Requests ----

FakeResponse FakeHistoryBackend::data(const QString &field, const QJsonValue &value)
{
    // Success shape {"data": {field: value}} with HTTP 200.
    QJsonObject payload;
    payload.insert(field, value);
    QJsonObject body;
    body.insert(QStringLiteral("data"), payload);
    return FakeResponse::json(200, body);
}

// GraphQL errors always go out with HTTP 200; with withData false the data key is left out
// entirely.
FakeResponse FakeHistoryBackend::errors(const QJsonValue &dataValue, bool withData, const std::optional<QString> &message,
                                        const std::optional<QString> &code)
{
    QJsonObject error;
    // Message and code are added only when set, so scripts can send errors that lack either one.
    if (message)
        error.insert(QStringLiteral("message"), *message);
    if (code) {
        QJsonObject extensions;
        extensions.insert(QStringLiteral("code"), *code);
        error.insert(QStringLiteral("extensions"), extensions);
    }
    // Each error carries the same fixed locations entry.
    error.insert(QStringLiteral("locations"), QJsonArray{QJsonObject{{QStringLiteral("line"), 2}, {QStringLiteral("column"), 3}}});
    QJsonObject body;
    if (withData)
        body.insert(QStringLiteral("data"), dataValue);
    body.insert(QStringLiteral("errors"), QJsonArray{error});
    return FakeResponse::json(200, body);
}

FakeResponse FakeHistoryBackend::handle(const RecordedRequest &request)
{
    // The header must equal "Bearer " followed by the configured token exactly; anything else, a
    // missing header included, gets 401 before the call is recorded.
    if (request.header("Authorization") != "Bearer " + m_accessToken.toUtf8()) {
        QJsonObject body{{QStringLiteral("errors"),
                          QJsonArray{QJsonObject{{QStringLiteral("message"), QStringLiteral("Unauthorized")},
                                                 {QStringLiteral("extensions"),
                                                  QJsonObject{{QStringLiteral("code"), QStringLiteral("UNAUTHENTICATED")}}}}}}};
        return FakeResponse::json(401, body);
    }

    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    const QJsonObject object = document.object();
    // An object that has a string query and an object variables is required; otherwise 400 plain
    // text and nothing is recorded.
    if (!document.isObject() || !object.value(QStringLiteral("query")).isString()
        || !object.value(QStringLiteral("variables")).isObject())
        return FakeResponse::text(400, "Body must be {\"query\": String, \"variables\": Object}.");

    Call call;
    call.query = object.value(QStringLiteral("query")).toString();
    call.variables = object.value(QStringLiteral("variables")).toObject();
    call.request = request;
    call.operationName = operationName(call.query);
    // Recorded before validation, so operationNames() and the call log also show rejected
    // documents.
    m_calls.append(call);

    // Document mismatches are logged in m_documentMismatches and answered with a validation error;
    // scripts are not consulted and no state changes.
    if (const QString mismatch = operationMismatch(call.query, call.variables); !mismatch.isEmpty()) {
        // Keyed by the operation name, or by the whole query when no name could be read.
        m_documentMismatches.append((call.operationName.isEmpty() ? call.query : call.operationName) + QStringLiteral(": ")
                                    + mismatch);
        return errors(QJsonValue(), false, QStringLiteral("Unexpected document for %1.").arg(call.operationName),
                      QStringLiteral("GRAPHQL_VALIDATION_FAILED"));
    }

    auto scripts = m_scripts.find(call.operationName);
    if (scripts != m_scripts.end() && !scripts->isEmpty()) {
        // Only the front reply of the queue is used; later ones wait until it is removed.
        ScriptedReply &reply = scripts->first();
        const FakeResponse response = scripted(call.operationName, reply, call.variables);
        // times counts remaining uses: with 2 the reply answers twice and is then removed, while 0
        // or less keeps it in front for good.
        if (reply.times > 0 && --reply.times == 0)
            scripts->removeFirst();
        return response;
    }
    return dispatch(call.operationName, call.variables);
}

FakeResponse FakeHistoryBackend::scripted(const QString &operation, ScriptedReply &reply, const QJsonObject &variables)
{
    // Runs the real handler first and discards its response, so the server state changes while the
    // client still sees the scripted failure.
    if (reply.commitFirst || reply.commitEvery) {
        dispatch(operation, variables);
        // commitFirst only applies once; commitEvery keeps committing on every use of the reply.
        reply.commitFirst = false;
    }
    // Top-level response field for each operation; RecoverMeetingSession shares meetingSessions
    // with the list query.
    static const QHash<QString, QString> fields{
        {QStringLiteral("RecoverMeetingSession"), QStringLiteral("meetingSessions")},
        {QStringLiteral("StartMeetingSession"), QStringLiteral("startMeetingSession")},
        {QStringLiteral("UpdateMeetingSession"), QStringLiteral("updateMeetingSession")},
        {QStringLiteral("MeetingSessionRevision"), QStringLiteral("meetingSessionRevision")},
        {QStringLiteral("MeetingSessions"), QStringLiteral("meetingSessions")},
        {QStringLiteral("MeetingSession"), QStringLiteral("meetingSession")},
        {QStringLiteral("DeleteMeetingSession"), QStringLiteral("deleteMeetingSession")},
    };
    switch (reply.kind) {
    case ScriptedReply::Kind::graphQLError:
        return errors(QJsonValue(), false, reply.message, reply.code);
    case ScriptedReply::Kind::errorBesideNullData:
        return errors(QJsonValue(QJsonValue::Null), true, reply.message, reply.code);
    case ScriptedReply::Kind::errorBesideNullField:
        // Data holds only the operation's field set to null, e.g. {"meetingSession": null}.
        return errors(QJsonObject{{fields.value(operation), QJsonValue::Null}}, true, reply.message, reply.code);
    case ScriptedReply::Kind::httpFailure: {
        FakeResponse response = FakeResponse::text(reply.status, reply.body, reply.contentType);
        // The header is added only for replies that set an encoding, such as brokenCompression().
        if (!reply.contentEncoding.isEmpty())
            response.withHeader("Content-Encoding", reply.contentEncoding);
        return response;
    }
    case ScriptedReply::Kind::dropConnection:
        return FakeResponse::dropConnection();
    case ScriptedReply::Kind::hang:
        return FakeResponse::hang();
    }
    // Reached only for a kind the switch does not handle.
    return FakeResponse::empty(500);
}

FakeResponse FakeHistoryBackend::dispatch(const QString &operation, const QJsonObject &variables)
{
    // Names must match exactly, the same names as in knownOperations().
    if (operation == QLatin1String("RecoverMeetingSession"))
        return recover(variables);
    if (operation == QLatin1String("StartMeetingSession"))
        return start(variables);
    if (operation == QLatin1String("UpdateMeetingSession"))
        return update(variables);
    if (operation == QLatin1String("MeetingSessionRevision"))
        return revision(variables);
    if (operation == QLatin1String("MeetingSessions"))
        return list(variables);
    if (operation == QLatin1String("MeetingSession"))
        return detail(variables);
    if (operation == QLatin1String("DeleteMeetingSession"))
        return remove(variables);
    return errors(QJsonValue(), false, QStringLiteral("Unknown operation."), QStringLiteral("GRAPHQL_VALIDATION_FAILED"));
}

// Pointers point into m_meetings and become invalid once a meeting is inserted or removed.
QList<const FakeHistoryBackend::Meeting *> FakeHistoryBackend::visibleMeetings(const QString &workspaceId) const
{
    QList<const Meeting *> result;
    for (const Meeting &meeting : m_meetings) {
        if (!meeting.deleted && meeting.workspaceId == workspaceId)
            result.append(&meeting);
    }
    // Newest first; meetings started at the same moment in reverse order of creation.
    std::sort(result.begin(), result.end(), [](const Meeting *a, const Meeting *b) {
        // Each compare reparses startedAt; text that does not parse gives a default-constructed
        // QDateTime.
        const QDateTime startA = parseIso(a->fields.value(QStringLiteral("startedAt")).toString()).value_or(QDateTime());
        const QDateTime startB = parseIso(b->fields.value(QStringLiteral("startedAt")).toString()).value_or(QDateTime());
        if (startA != startB)
            return startA > startB;
        // Ties go to the higher order, so of two meetings started together the one added later
        // comes first.
        return a->order > b->order;
    });
    return result;
}

QJsonObject FakeHistoryBackend::detailJson(const Meeting &meeting) const
{
    // id, workspaceId and revision are written over any same-named keys in fields.
    QJsonObject object = meeting.fields;
    object.insert(QStringLiteral("id"), meeting.id);
    object.insert(QStringLiteral("workspaceId"), meeting.workspaceId);
    object.insert(QStringLiteral("revision"), meeting.revision);
    return object;
}

FakeResponse FakeHistoryBackend::recover(const QJsonObject &variables)
{
    const QString workspaceId = variables.value(QStringLiteral("workspaceId")).toString();
    // A missing, null or non-numeric limit gives 50; 0 or less returns no items.
    const int limit = variables.value(QStringLiteral("limit")).toInt(50);
    QJsonArray items;
    for (const Meeting *meeting : visibleMeetings(workspaceId)) {
        if (items.size() >= limit)
            break;
        // Recovery items hold only id, revision and sessionParams, in visibleMeetings() order.
        items.append(QJsonObject{{QStringLiteral("id"), meeting->id},
                                 {QStringLiteral("revision"), meeting->revision},
                                 {QStringLiteral("sessionParams"), meeting->fields.value(QStringLiteral("sessionParams"))}});
    }
    return data(QStringLiteral("meetingSessions"), QJsonObject{{QStringLiteral("items"), items}});
}

FakeResponse FakeHistoryBackend::start(const QJsonObject &variables)
{
    const QJsonObject input = variables.value(QStringLiteral("input")).toObject();
    // Input problems come back as BAD_USER_INPUT with "data": null, and no meeting is created.
    if (auto problem = inputProblem(input, startInputKeys, startRequiredKeys))
        return errors(QJsonValue::Null, true, *problem, QStringLiteral("BAD_USER_INPUT"));
    QJsonObject fields;
    // workspaceId goes to addMeeting() as its own argument; the other keys are copied only when
    // present, so absent ones keep addMeeting() defaults.
    for (const QString &key : {QStringLiteral("title"), QStringLiteral("startedAt"), QStringLiteral("processedByApp"),
                               QStringLiteral("inputLanguage"), QStringLiteral("translationLanguage"),
                               QStringLiteral("translationEnabled"), QStringLiteral("recordingEnabled"),
                               QStringLiteral("microphoneLabel"), QStringLiteral("sessionParams")}) {
        if (input.contains(key))
            fields.insert(key, input.value(key));
    }
    const QString id = addMeeting(input.value(QStringLiteral("workspaceId")).toString(), fields);
    // The reference is taken after addMeeting() finishes inserting, so it points at the stored
    // meeting.
    const Meeting &meeting = m_meetings[id];
    return data(QStringLiteral("startMeetingSession"),
                QJsonObject{{QStringLiteral("id"), meeting.id}, {QStringLiteral("revision"), meeting.revision}});
}

FakeResponse FakeHistoryBackend::update(const QJsonObject &variables)
{
    const QString id = variables.value(QStringLiteral("id")).toString();
    const QJsonObject input = variables.value(QStringLiteral("input")).toObject();
    if (auto problem = inputProblem(input, updateInputKeys, updateRequiredKeys))
        return errors(QJsonValue::Null, true, *problem, QStringLiteral("BAD_USER_INPUT"));
    // contentSnapshot may be left out, but when it is sent it must be exactly JSON true.
    if (input.contains(QStringLiteral("contentSnapshot")) && input.value(QStringLiteral("contentSnapshot")) != QJsonValue(true))
        return errors(QJsonValue::Null, true, QStringLiteral("contentSnapshot may only be true."), QStringLiteral("BAD_USER_INPUT"));

    // Checks run in order: input shape, then existence, then revision, then unreadable content, so
    // a stale revision on an unreadable meeting reports CONFLICT.
    auto it = m_meetings.find(id);
    if (it == m_meetings.end() || it->deleted)
        return errors(QJsonValue::Null, true, QStringLiteral("Meeting session not found"), QStringLiteral("NOT_FOUND"));
    // The client must send the current revision; e.g. stored 3 with input 2 gives CONFLICT and
    // leaves the meeting untouched.
    if (input.value(QStringLiteral("revision")).toInteger() != it->revision)
        return errors(QJsonValue::Null, true, QString::fromLatin1(outdatedRevisionMessage), QStringLiteral("CONFLICT"));
    const bool contentSnapshot = input.value(QStringLiteral("contentSnapshot")).toBool();
    if (it->contentUnavailable && !contentSnapshot)
        return errors(QJsonValue::Null, true, QStringLiteral("Stored meeting content cannot be read; send a full snapshot."),
                      QString::fromLatin1(contentUnavailableCode));
    // Any update that gets past the checks clears the flag.
    it->contentUnavailable = false;

    QJsonObject &fields = it->fields;
    // Required keys, always present after inputProblem(), are overwritten on every update.
    for (const QString &key : {QStringLiteral("status"), QStringLiteral("processedByApp"), QStringLiteral("transcriptJson"),
                               QStringLiteral("translationJson"), QStringLiteral("inputLanguage"),
                               QStringLiteral("translationEnabled"), QStringLiteral("recordingEnabled"),
                               QStringLiteral("sessionParams")})
        fields.insert(key, input.value(key));
    // Optional keys are replaced too, and absent ones become null; an update without summaryText
    // clears the stored summary and hasSummary turns false.
    for (const QString &key : {QStringLiteral("summaryText"), QStringLiteral("protocolText"),
                               QStringLiteral("suggestedAnswerText"), QStringLiteral("translationLanguage"),
                               QStringLiteral("microphoneLabel"), QStringLiteral("durationSeconds"),
                               QStringLiteral("endedAt")})
        fields.insert(key, input.contains(key) ? input.value(key) : QJsonValue(QJsonValue::Null));
    // Timestamp and derived fields are refreshed before the revision rises, so the response
    // reports the new revision.
    fields.insert(QStringLiteral("updatedAt"), nowText());
    refreshDerivedFields(fields);
    ++it->revision;
    return data(QStringLiteral("updateMeetingSession"),
                QJsonObject{{QStringLiteral("id"), it->id}, {QStringLiteral("revision"), it->revision}});
}

FakeResponse FakeHistoryBackend::revision(const QJsonObject &variables)
{
    const QString id = variables.value(QStringLiteral("id")).toString();
    const auto it = m_meetings.constFind(id);
    // Deleted meetings count as not found here, unlike detail(), which answers with null data.
    if (it == m_meetings.constEnd() || it->deleted)
        return errors(QJsonValue::Null, true, QStringLiteral("Meeting session not found"), QStringLiteral("NOT_FOUND"));
    return data(QStringLiteral("meetingSessionRevision"),
                QJsonObject{{QStringLiteral("id"), it->id}, {QStringLiteral("revision"), it->revision}});
}

FakeResponse FakeHistoryBackend::list(const QJsonObject &variables)
{
    const QString workspaceId = variables.value(QStringLiteral("workspaceId")).toString();
    // A missing, null or non-numeric limit gives 20.
    const int limit = variables.value(QStringLiteral("limit")).toInt(20);
    int offset = 0;
    // A cursor key counts as sent even when null, and a null cursor then fails to decode.
    if (variables.contains(QStringLiteral("cursor"))) {
        const auto decoded = decodeCursor(variables.value(QStringLiteral("cursor")).toString());
        if (!decoded)
            return errors(QJsonValue::Null, true, QStringLiteral("Invalid cursor"), QStringLiteral("BAD_USER_INPUT"));
        offset = *decoded;
    }
    const QString q = variables.value(QStringLiteral("q")).toString();
    const auto dateFrom = parseIso(variables.value(QStringLiteral("dateFrom")).toString());
    const auto dateTo = parseIso(variables.value(QStringLiteral("dateTo")).toString());

    QList<const Meeting *> matches;
    for (const Meeting *meeting : visibleMeetings(workspaceId)) {
        const QJsonObject &fields = meeting->fields;
        // Search is a case-insensitive substring match on title, transcript text or summary.
        if (!q.isEmpty()) {
            const bool found = fields.value(QStringLiteral("title")).toString().contains(q, Qt::CaseInsensitive)
                               || fields.value(QStringLiteral("transcriptText")).toString().contains(q, Qt::CaseInsensitive)
                               || fields.value(QStringLiteral("summaryText")).toString().contains(q, Qt::CaseInsensitive);
            if (!found)
                continue;
        }
        // Date bounds are inclusive, and a meeting whose startedAt does not parse passes both
        // bounds.
        const auto started = parseIso(fields.value(QStringLiteral("startedAt")).toString());
        if (dateFrom && started && *started < *dateFrom)
            continue;
        if (dateTo && started && *started > *dateTo)
            continue;
        matches.append(meeting);
    }

    QJsonArray items;
    // Pages over the filtered matches: with 45 matches, limit 20 and offset 20 this returns items
    // 20 to 39.
    for (int i = offset; i < matches.size() && i < offset + limit; ++i) {
        const QJsonObject full = detailJson(*matches.at(i));
        QJsonObject item;
        for (const QString &key : listItemKeys)
            item.insert(key, full.value(key));
        items.append(item);
    }
    QJsonObject connection{{QStringLiteral("items"), items}};
    // A next cursor is given only when items remain past this page; in that example it encodes
    // offset 40, and the page from 40 returns 40 to 44 with a null cursor.
    if (offset + limit < matches.size())
        connection.insert(QStringLiteral("nextCursor"), encodeCursor(offset + limit));
    else
        connection.insert(QStringLiteral("nextCursor"), QJsonValue::Null);
    return data(QStringLiteral("meetingSessions"), connection);
}

FakeResponse FakeHistoryBackend::detail(const QJsonObject &variables)
{
    const QString id = variables.value(QStringLiteral("id")).toString();
    const auto it = m_meetings.constFind(id);
    // Missing and deleted meetings both give "data": {"meetingSession": null} rather than an
    // error.
    if (it == m_meetings.constEnd() || it->deleted)
        return data(QStringLiteral("meetingSession"), QJsonValue::Null);
    return data(QStringLiteral("meetingSession"), detailJson(*it));
}

FakeResponse FakeHistoryBackend::remove(const QJsonObject &variables)
{
    const QString id = variables.value(QStringLiteral("id")).toString();
    auto it = m_meetings.find(id);
    // A second delete of the same id reports NOT_FOUND.
    if (it == m_meetings.end() || it->deleted)
        return errors(QJsonValue::Null, true, QStringLiteral("Meeting session not found"), QStringLiteral("NOT_FOUND"));
    // Soft delete: the meeting stays stored, drops out of visibleMeetings() and counts, and its
    // revision rises like an update.
    it->deleted = true;
    ++it->revision;
    it->fields.insert(QStringLiteral("status"), QStringLiteral("deleted"));
    it->fields.insert(QStringLiteral("deletedAt"), nowText());
    return data(QStringLiteral("deleteMeetingSession"),
                QJsonObject{{QStringLiteral("id"), it->id},
                            {QStringLiteral("status"), QStringLiteral("deleted")},
                            {QStringLiteral("deletedAt"), it->fields.value(QStringLiteral("deletedAt"))},
                            {QStringLiteral("revision"), it->revision}});
}
