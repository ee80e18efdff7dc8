#pragma once

// The order in which the writers meet a QTextDocument: paragraphs and tables as they stand in a frame, tables
// cell by cell. One walk for every writer, so that none of them loses the blocks of a nested frame.

#include <QTextFrame>

#include <functional>

class QTextBlock;
class QTextList;
class QTextTable;

namespace sorvane::TextStructure {

struct Visitor {
    std::function<void(const QTextBlock&)> block;
    // Called for a table instead of its blocks; the visitor walks its cells with walkCell.
    std::function<void(QTextTable&)> table;
};

// Every paragraph and table of the document's root frame, in order.
void walkDocument(const QTextDocument& document, const Visitor& visitor);
// Every paragraph and table of one table cell (row and column from 0), in order.
void walkCell(QTextTable& table, int row, int column, const Visitor& visitor);

// Whether the fragment is an attachment (a picture character).
bool isAttachment(const QTextFragment& fragment);

// Whether a list numbers its items (decimal, alphabetic or roman) rather than marking them with bullets.
bool isNumbered(const QTextList& list);
// What stands before a list item: its number ("3.") for a numbered list, a bullet otherwise.
QString listMarker(const QTextBlock& block);

// Whether a link may be written into a document: web and mail addresses only (an in-page anchor also for
// HTML), never a script, a file or anything else a reader would open by itself.
enum class LinkTargets { external, externalOrAnchor };
bool isSafeLink(const QString& href, LinkTargets allowed);

// Text for XML or HTML content and double-quoted attributes: the five special characters escaped, and the
// characters XML 1.0 cannot hold (controls other than tab, lone surrogates, U+FFFE, U+FFFF and attachment
// characters) left out.
QString escapeMarkup(QStringView text);

} // namespace sorvane::TextStructure
