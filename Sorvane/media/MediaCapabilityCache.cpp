#include "media/MediaCapabilityCache.h"

#include "platform/PosixError.h"
#include "platform/UniqueFd.h"
#include "platform/Uuid.h"

#include <QCryptographicHash>
#include <QFile>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane::MediaCapabilityCache {

namespace {

using Json = nlohmann::json;

constexpr const char* fileName = "media-capabilities.json";
constexpr const char* formatName = "sorvane-media-capabilities";
constexpr int formatVersion = 1;
constexpr std::size_t mostEntries = 4;
// Far above what any ffmpeg lists (a few hundred names of each kind, some tens of kilobytes in all).
constexpr off_t largestFile = 1048576;
constexpr std::size_t mostNames = 8192;
constexpr std::size_t longestName = 64;

QString timeText(const struct timespec& time)
{
    return QString::number(static_cast<qlonglong>(time.tv_sec)) + u'.'
           + QStringLiteral("%1").arg(static_cast<qlonglong>(time.tv_nsec), 9, 10, QLatin1Char('0'));
}

// A folder or file that only this user can have written.
bool isOwnAndPrivate(const struct stat& status)
{
    return status.st_uid == ::geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The cache folder held open, refusing a symbolic link in its place and one that others may write.
UniqueFd openFolder(const QString& folder, bool create)
{
    const QByteArray path = QFile::encodeName(folder);
    if (create) {
        // The user's cache folder itself may be missing on a fresh account; it is made private as well.
        const qsizetype slash = folder.lastIndexOf(u'/');
        if (slash > 0)
            ::mkdir(QFile::encodeName(folder.first(slash)).constData(), 0700);
        ::mkdir(path.constData(), 0700);
    }
    UniqueFd descriptor(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!descriptor || ::fstat(descriptor.get(), &status) != 0 || !isOwnAndPrivate(status))
        return UniqueFd();
    return descriptor;
}

// The whole cache file, or nothing when it is not a private regular file of sensible size.
std::optional<std::string> readFile(int folder)
{
    // O_NONBLOCK: a FIFO planted under the name must not hold the reader.
    const UniqueFd file(::openat(folder, fileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat status {};
    if (!file || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || !isOwnAndPrivate(status)
        || status.st_size > largestFile)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = ::read(file.get(), text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return std::nullopt;
        done += static_cast<std::size_t>(count);
    }
    return text;
}

const Json* member(const Json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// The text of a string member, empty for anything else.
std::string textOf(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (value == nullptr || !value->is_string())
        return std::string();
    return value->get<std::string>();
}

// The members of a list member, none for anything else.
const Json& listOf(const Json& object, const char* key)
{
    static const Json none = Json::array();
    const Json* value = member(object, key);
    return value != nullptr && value->is_array() ? *value : none;
}

// A name as the listings give it: one field of visible ASCII characters. Names are kept exactly as listed
// (header lines contribute "=" too), since an entry must answer every question as the listing would.
bool isPlainName(const std::string& name)
{
    return !name.empty() && name.size() <= longestName
           && std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c < '\x7f'; });
}

bool isNameList(const Json& list)
{
    return list.is_array() && !list.empty() && list.size() <= mostNames
           && std::all_of(list.begin(), list.end(),
               [](const Json& name) { return name.is_string() && isPlainName(name.get<std::string>()); });
}

// Checked only by shape and kind, never by recursing into what the file nests, so that no content can make
// the reader work without bound.
bool isEntry(const Json& entry)
{
    if (!entry.is_object() || entry.size() != 3)
        return false;
    const Json* tool = member(entry, "tool");
    const Json* encoders = member(entry, "encoders");
    const Json* decoders = member(entry, "decoders");
    return tool != nullptr && tool->is_string() && encoders != nullptr && isNameList(*encoders) && decoders != nullptr
           && isNameList(*decoders);
}

QString checksum(const Json& entries)
{
    const std::string text = entries.dump();
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())),
            QCryptographicHash::Sha256)
            .toHex());
}

// The kept entries, each checked, or none when anything about the file is wrong.
std::optional<Json> readEntries(int folder)
{
    const std::optional<std::string> text = readFile(folder);
    if (!text)
        return std::nullopt;
    Json document = Json::parse(*text, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return std::nullopt;
    const Json* format = member(document, "format");
    const Json* version = member(document, "version");
    const Json* entries = member(document, "entries");
    const Json* sum = member(document, "checksum");
    if (format == nullptr || *format != formatName || version == nullptr || *version != formatVersion
        || entries == nullptr || !entries->is_array() || entries->size() > mostEntries || sum == nullptr
        || !sum->is_string())
        return std::nullopt;
    if (!std::all_of(entries->begin(), entries->end(), isEntry))
        return std::nullopt;
    // A file cut short or changed by hand fails its checksum even when it still parses.
    if (QString::fromStdString(textOf(document, "checksum")) != checksum(*entries))
        return std::nullopt;
    return *entries;
}

QSet<QString> names(const Json& list)
{
    QSet<QString> set;
    for (const Json& name : list)
        set.insert(QString::fromStdString(name.get<std::string>()));
    return set;
}

Json nameList(const QSet<QString>& set)
{
    QStringList sorted(set.begin(), set.end());
    sorted.sort();
    Json list = Json::array();
    for (const QString& name : sorted)
        list.push_back(name.toStdString());
    return list;
}

bool writeAll(int file, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = ::write(file, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        done += static_cast<std::size_t>(count);
    }
    return true;
}

} // namespace

ToolIdentity identify(const FileUrl& program)
{
    const QByteArray path = QFile::encodeName(program.path());
    struct stat status {};
    if (::stat(path.constData(), &status) != 0)
        throwPosixError();
    char resolved[PATH_MAX];
    const QString followed = ::realpath(path.constData(), resolved) != nullptr ? QFile::decodeName(resolved) : program.path();
    // The change time moves with every replacement or rewrite, even one that restores the modification time.
    return {followed + u'\n' + QString::number(static_cast<qulonglong>(status.st_dev)) + u':'
            + QString::number(static_cast<qulonglong>(status.st_ino)) + u':'
            + QString::number(static_cast<qlonglong>(status.st_size)) + u':' + timeText(status.st_mtim) + u':'
            + timeText(status.st_ctim)};
}

QString defaultFolder()
{
    // No guess beyond the two variables: without them there is no cache folder of this user's to use.
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!base.startsWith(u'/')) {
        const QString home = qEnvironmentVariable("HOME");
        if (!home.startsWith(u'/'))
            return QString();
        base = home + QStringLiteral("/.cache");
    }
    return base + QStringLiteral("/sorvane");
}

std::optional<MediaConverter::Capabilities> load(const QString& folder, const ToolIdentity& tool)
{
    if (!folder.startsWith(u'/'))
        return std::nullopt;
    const UniqueFd descriptor = openFolder(folder, false);
    if (!descriptor)
        return std::nullopt;
    const std::optional<Json> entries = readEntries(descriptor.get());
    if (!entries)
        return std::nullopt;
    const std::string key = tool.key.toStdString();
    for (const Json& entry : *entries) {
        // Every entry was checked whole: these fields are there and of their kinds.
        if (textOf(entry, "tool") == key)
            return MediaConverter::Capabilities{names(listOf(entry, "encoders")), names(listOf(entry, "decoders"))};
    }
    return std::nullopt;
}

void store(const QString& folder, const ToolIdentity& tool, const MediaConverter::Capabilities& capabilities) noexcept
{
    if (!folder.startsWith(u'/'))
        return;
    try {
        const UniqueFd descriptor = openFolder(folder, true);
        if (!descriptor)
            return;
        const std::string key = tool.key.toStdString();
        Json entries = Json::array();
        entries.push_back(Json{{"tool", key}, {"encoders", nameList(capabilities.encoders)},
            {"decoders", nameList(capabilities.decoders)}});
        if (!isEntry(entries.back()))
            return;
        if (const std::optional<Json> kept = readEntries(descriptor.get())) {
            for (const Json& entry : *kept) {
                if (entries.size() < mostEntries && textOf(entry, "tool") != key)
                    entries.push_back(entry);
            }
        }
        const Json document{{"format", formatName}, {"version", formatVersion}, {"entries", entries},
            {"checksum", checksum(entries).toStdString()}};
        const QByteArray temporary = QStringLiteral(".media-capabilities-%1.tmp").arg(Uuid::random().toHex()).toLatin1();
        UniqueFd file(::openat(descriptor.get(), temporary.constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file)
            return;
        const bool written = writeAll(file.get(), document.dump());
        file.reset();
        if (!written || ::renameat(descriptor.get(), temporary.constData(), descriptor.get(), fileName) != 0)
            ::unlinkat(descriptor.get(), temporary.constData(), 0);
    } catch (...) {
        // A cache that cannot be written costs the next run its listings, nothing more.
    }
}

} // namespace sorvane::MediaCapabilityCache
