#include "documents/DocumentConverter.h"

#include "platform/Cancellation.h"

#include <array>
#include <string_view>

// The HTML sanitizer makes seven replacements, each over the result of the one before:
//   1. "@import" + white space + everything up to the next ";" (and it)          -> nothing
//   2. "url" + optional white space + "(" ... up to the next ")"                  -> "none"
//   3. "<!--" ... up to the next "-->"                                             -> nothing
//   4. a script, iframe, object, embed, video, audio, svg or math start tag ... up to the next end tag of any
//      of them                                                                     -> nothing
//   5. an img, link, base, meta, input, source, track or embed tag                -> nothing
//   6. a white-space character + a loading or event attribute with its value      -> nothing
//   7. a white-space character + a style attribute whose quoted value holds "expression(", "javascript:",
//      "http:", "https:", "file:" or "data:"                                       -> nothing
// Letters match in either case and white space is ASCII white space. Each pass is a hand-written scanner
// rather than a backtracking regular expression, so that a page full of unclosed constructs costs linear time:
// whenever the end a construct needs is missing from some point on, no later start can find it either, and
// the pass copies the rest unchanged.
namespace sorvane::DocumentConverter {
namespace {

bool isSpace(QChar character)
{
    const char16_t unit = character.unicode();
    return unit == u' ' || (unit >= 9 && unit <= 13);
}

bool isWordCharacter(QChar character)
{
    const char16_t unit = character.unicode();
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') || (unit >= u'0' && unit <= u'9')
           || unit == u'_';
}

bool isLetter(QChar character)
{
    const char16_t unit = character.unicode();
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
}

char16_t lower(QChar character)
{
    const char16_t unit = character.unicode();
    return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit;
}

// Whether the ASCII word (in lower case) stands at the position, in either case.
bool matchesAt(QStringView text, qsizetype position, std::string_view word)
{
    if (position < 0 || position + static_cast<qsizetype>(word.size()) > text.size())
        return false;
    for (size_t index = 0; index < word.size(); ++index)
        if (lower(text[position + static_cast<qsizetype>(index)]) != static_cast<char16_t>(word[index]))
            return false;
    return true;
}

qsizetype skipSpaces(QStringView text, qsizetype position)
{
    while (position < text.size() && isSpace(text[position]))
        ++position;
    return position;
}

// Finds a word from the list at the position; its length, or 0. The lists hold no word that is a prefix of
// another, except where noted at the caller.
qsizetype nameAt(QStringView text, qsizetype position, std::span<const std::string_view> names)
{
    for (const std::string_view name : names)
        if (matchesAt(text, position, name))
            return static_cast<qsizetype>(name.size());
    return 0;
}

// Copies the text while replacing matches. The finder gets the position of a candidate start and returns the
// end of the match there, no match (-1), or the end of all matching (-2: nothing later can match).
class Replacer {
public:
    explicit Replacer(QStringView text) : m_text(text) { m_out.reserve(text.size()); }

    template <class Candidate, class Finder>
    QString run(Candidate nextCandidate, Finder matchEnd, QStringView replacement)
    {
        qsizetype copied = 0;
        qsizetype position = 0;
        while (true) {
            const qsizetype start = nextCandidate(position);
            if (start < 0)
                break;
            pollCancellation(start);
            const qsizetype end = matchEnd(start);
            if (end == -2)
                break;
            if (end < 0) {
                position = start + 1;
                continue;
            }
            m_out.append(m_text.sliced(copied, start - copied));
            m_out.append(replacement);
            copied = end;
            position = end;
        }
        m_out.append(m_text.sliced(copied));
        return std::move(m_out);
    }

private:
    void pollCancellation(qsizetype position)
    {
        if (position - m_lastCheck >= 65536) {
            m_lastCheck = position;
            checkCancellation();
        }
    }

    QStringView m_text;
    QString m_out;
    qsizetype m_lastCheck = 0;
};

QString removeImports(QStringView text)
{
    Replacer replacer(text);
    return replacer.run([&](qsizetype from) { return text.indexOf(u"@import", from, Qt::CaseInsensitive); },
        [&](qsizetype start) -> qsizetype {
            qsizetype position = start + 7;
            // "\s+[^;]+": at least one white-space character, then at least one more character that is no ";"
            // (white space counts, the first run gives one back).
            if (position >= text.size() || !isSpace(text[position]))
                return -1;
            const qsizetype afterFirst = position + 1;
            if (afterFirst >= text.size() || text[afterFirst] == u';')
                return -1;
            const qsizetype semicolon = text.indexOf(u';', afterFirst);
            return semicolon < 0 ? text.size() : semicolon + 1;
        },
        u"");
}

QString replaceUrls(QStringView text)
{
    Replacer replacer(text);
    return replacer.run([&](qsizetype from) { return text.indexOf(u"url", from, Qt::CaseInsensitive); },
        [&](qsizetype start) -> qsizetype {
            const qsizetype open = skipSpaces(text, start + 3);
            if (open >= text.size() || text[open] != u'(')
                return -1;
            const qsizetype close = text.indexOf(u')', open + 1);
            return close < 0 ? -2 : close + 1;
        },
        u"none");
}

QString removeComments(QStringView text)
{
    Replacer replacer(text);
    return replacer.run([&](qsizetype from) { return text.indexOf(u"<!--", from); },
        [&](qsizetype start) -> qsizetype {
            const qsizetype end = text.indexOf(u"-->", start + 4);
            return end < 0 ? -2 : end + 3;
        },
        u"");
}

constexpr std::array<std::string_view, 8> embeddedElements{
    "script", "iframe", "object", "embed", "video", "audio", "svg", "math"};
constexpr std::array<std::string_view, 8> loadingElements{
    "img", "link", "base", "meta", "input", "source", "track", "embed"};

// The end of a start tag "<name\b[^>]*>" of one of the names at the position; -1 when there is none here,
// -2 when no ">" follows at all.
qsizetype startTagEnd(QStringView text, qsizetype start, std::span<const std::string_view> names)
{
    const qsizetype length = nameAt(text, start + 1, names);
    if (length == 0)
        return -1;
    const qsizetype afterName = start + 1 + length;
    if (afterName < text.size() && isWordCharacter(text[afterName]))
        return -1;
    const qsizetype close = text.indexOf(u'>', afterName);
    return close < 0 ? -2 : close + 1;
}

QString removeEmbeddedElements(QStringView text)
{
    Replacer replacer(text);
    return replacer.run([&](qsizetype from) { return text.indexOf(u'<', from); },
        [&](qsizetype start) -> qsizetype {
            const qsizetype contentStart = startTagEnd(text, start, embeddedElements);
            if (contentStart < 0)
                return contentStart;
            // The first end tag of any of the names, with optional white space before its ">".
            for (qsizetype position = text.indexOf(u"</", contentStart); position >= 0;
                 position = text.indexOf(u"</", position + 2)) {
                const qsizetype length = nameAt(text, position + 2, embeddedElements);
                if (length == 0)
                    continue;
                const qsizetype close = skipSpaces(text, position + 2 + length);
                if (close < text.size() && text[close] == u'>')
                    return close + 1;
            }
            return -2;
        },
        u"");
}

QString removeLoadingElements(QStringView text)
{
    Replacer replacer(text);
    return replacer.run([&](qsizetype from) { return text.indexOf(u'<', from); },
        [&](qsizetype start) { return startTagEnd(text, start, loadingElements); }, u"");
}

// Where quoted values end: the next quote character of each kind from a position, remembered so that a page
// of unclosed quotes is searched only once.
class QuoteFinder {
public:
    explicit QuoteFinder(QStringView text) : m_text(text) {}

    qsizetype next(QChar quote, qsizetype from)
    {
        Cache& cache = quote == u'"' ? m_double : m_single;
        if (cache.missingFrom >= 0 && from >= cache.missingFrom)
            return -1;
        if (cache.found >= from && cache.searchedFrom <= from)
            return cache.found;
        const qsizetype found = m_text.indexOf(quote, from);
        if (found < 0)
            cache.missingFrom = cache.missingFrom < 0 ? from : std::min(cache.missingFrom, from);
        else
            cache = {found, from, cache.missingFrom};
        return found;
    }

private:
    struct Cache {
        qsizetype found = -1;
        qsizetype searchedFrom = -1;
        qsizetype missingFrom = -1;
    };
    QStringView m_text;
    Cache m_double;
    Cache m_single;
};

constexpr std::array<std::string_view, 7> loadingAttributes{
    "srcset", "src", "href", "action", "background", "poster", "data"};

QString removeLoadingAttributes(QStringView text)
{
    QuoteFinder quotes(text);
    Replacer replacer(text);
    const auto nextSpace = [&](qsizetype from) {
        for (qsizetype position = from; position < text.size(); ++position)
            if (isSpace(text[position]))
                return position;
        return qsizetype(-1);
    };
    return replacer.run(nextSpace,
        [&](qsizetype start) -> qsizetype {
            const qsizetype nameStart = start + 1;
            // Each name with its own "\s*=" test, since "src" is a prefix of "srcset".
            qsizetype equals = -1;
            for (const std::string_view name : loadingAttributes) {
                if (!matchesAt(text, nameStart, name))
                    continue;
                const qsizetype afterName = skipSpaces(text, nameStart + static_cast<qsizetype>(name.size()));
                if (afterName < text.size() && text[afterName] == u'=') {
                    equals = afterName;
                    break;
                }
            }
            if (equals < 0 && matchesAt(text, nameStart, "on")) {
                qsizetype afterLetters = nameStart + 2;
                while (afterLetters < text.size() && isLetter(text[afterLetters]))
                    ++afterLetters;
                const qsizetype afterName = skipSpaces(text, afterLetters);
                if (afterLetters > nameStart + 2 && afterName < text.size() && text[afterName] == u'=')
                    equals = afterName;
            }
            if (equals < 0)
                return -1;
            const qsizetype value = skipSpaces(text, equals + 1);
            if (value < text.size() && (text[value] == u'"' || text[value] == u'\'')) {
                const qsizetype close = quotes.next(text[value], value + 1);
                if (close >= 0)
                    return close + 1;
            }
            // "[^\s>]+": also an unclosed quote and what follows it up to white space or ">".
            qsizetype end = value;
            while (end < text.size() && !isSpace(text[end]) && text[end] != u'>')
                ++end;
            return end > value ? end : -1;
        },
        u"");
}

bool holdsMarker(QStringView value)
{
    for (qsizetype position = 0; position < value.size(); ++position) {
        if (matchesAt(value, position, "javascript:") || matchesAt(value, position, "http:")
            || matchesAt(value, position, "https:") || matchesAt(value, position, "file:")
            || matchesAt(value, position, "data:"))
            return true;
        if (matchesAt(value, position, "expression")) {
            const qsizetype open = skipSpaces(value, position + 10);
            if (open < value.size() && value[open] == u'(')
                return true;
        }
    }
    return false;
}

QString removeActiveStyles(QStringView text)
{
    QuoteFinder quotes(text);
    Replacer replacer(text);
    const auto nextCandidate = [&](qsizetype from) {
        for (qsizetype position = text.indexOf(u"style", std::max<qsizetype>(from + 1, 1), Qt::CaseInsensitive);
             position >= 0; position = text.indexOf(u"style", position + 1, Qt::CaseInsensitive))
            if (isSpace(text[position - 1]) && position - 1 >= from)
                return position - 1;
        return qsizetype(-1);
    };
    return replacer.run(nextCandidate,
        [&](qsizetype start) -> qsizetype {
            const qsizetype equals = skipSpaces(text, start + 6);
            if (equals >= text.size() || text[equals] != u'=')
                return -1;
            const qsizetype value = skipSpaces(text, equals + 1);
            if (value >= text.size() || (text[value] != u'"' && text[value] != u'\''))
                return -1;
            const qsizetype close = quotes.next(text[value], value + 1);
            if (close < 0)
                return -1;
            return holdsMarker(text.sliced(value + 1, close - value - 1)) ? close + 1 : -1;
        },
        u"");
}

} // namespace

QString sanitizeHTML(const QString& html)
{
    QString text = removeImports(html);
    checkCancellation();
    text = replaceUrls(text);
    checkCancellation();
    text = removeComments(text);
    checkCancellation();
    text = removeEmbeddedElements(text);
    checkCancellation();
    text = removeLoadingElements(text);
    checkCancellation();
    text = removeLoadingAttributes(text);
    checkCancellation();
    return removeActiveStyles(text);
}

} // namespace sorvane::DocumentConverter
