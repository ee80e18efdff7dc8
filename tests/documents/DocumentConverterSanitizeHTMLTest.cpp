/*
 * Checks DocumentConverter::sanitizeHTML in four ways: fixed examples, comparison with a slow
 * reference, very large input and cancellation. The reference applies an ordered list of regular
 * expressions, and the random test requires the sanitizer to give exactly the same text. A change
 * to what gets removed therefore has to be made in the sanitizer and in the reference list
 * together, with the example table adjusted where it is affected. The size test covers input the
 * reference would be too slow for, so it checks only that the call finishes and the text does not
 * grow.
 */
#include "documents/DocumentConverter.h"

#include "platform/Cancellation.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <random>
#include <stop_token>

namespace sorvane {
namespace {

// The seven replacements as regular expressions, the definition the sanitizer's scanners follow.
QString sanitizeWithRegularExpressions(QString text)
{
    // Order matters, because each pattern sees the text left by the ones before it. The (?is)
    // prefix ignores case and lets a dot match line breaks, so comments and elements may span
    // lines. The end tag need not name the element that was opened: "<svg>" is also closed by
    // "</math>". A lone "<embed>" without an end tag passes the paired pattern and is caught by
    // the single-tag pattern after it.
    static const std::pair<const char*, const char*> replacements[] = {
        {"(?is)@import\\s+[^;]+;?", ""},
        {"(?is)url\\s*\\([^)]*\\)", "none"},
        {"(?is)<!--.*?-->", ""},
        {"(?is)<(?:script|iframe|object|embed|video|audio|svg|math)\\b[^>]*>.*?</"
         "(?:script|iframe|object|embed|video|audio|svg|math)\\s*>",
            ""},
        {"(?is)<(?:img|link|base|meta|input|source|track|embed)\\b[^>]*>", ""},
        {"(?is)\\s(?:src|srcset|href|action|background|poster|data|on[a-z]+)\\s*=\\s*(?:\"[^\"]*\"|'[^']*'|[^\\s>]+)",
            ""},
        {"(?is)\\sstyle\\s*=\\s*(?:\"[^\"]*(?:expression\\s*\\(|javascript:|https?:|file:|data:)[^\"]*\"|'[^']*(?:"
         "expression\\s*\\(|javascript:|https?:|file:|data:)[^']*')",
            ""},
    };
    // Compiled once on first use, since the random test calls this function 20000 times.
    static const std::vector<QRegularExpression> expressions = [] {
        std::vector<QRegularExpression> compiled;
        for (const auto& replacement : replacements)
            compiled.emplace_back(QString::fromLatin1(replacement.first));
        return compiled;
    }();
    // The index pairs each expression with its replacement text, so both lists must keep the same
    // order and length.
    for (size_t index = 0; index < expressions.size(); ++index)
        text.replace(expressions[index], QString::fromLatin1(replacements[index].second));
    return text;
}

TEST(DocumentConverterSanitizeHTML, RemovesEveryActiveOrExternalPart)
{
    struct Case {
        const char* name;
        const char* html;
        const char* sanitized;
    };
    // In the "event attribute" row, the match takes the whitespace before onclick but not the one
    // after its value, so "<p onclick="go()" class=a>" becomes "<p class=a>" with a single space.
    const Case cases[] = {
        {"import", "<style>@import url(x.css);p{}</style>", "<style>p{}</style>"},
        {"url reference", "<p style=\"color:red\">a</p><style>b{background:URL ( 'x.png' )}</style>",
            "<p style=\"color:red\">a</p><style>b{background:none}</style>"},
        {"comment", "a<!-- <img src=x> -->b", "ab"},
        {"script", "a<SCRIPT type=x>alert(1)</script >b", "ab"},
        {"svg closed by another element's end tag", "a<svg onload=x><p>in</math>b", "ab"},
        {"image", "a<img src=\"x.png\" alt=y>b", "ab"},
        {"stylesheet link", "<link rel=stylesheet href=\"http://127.0.0.1/x.css\">x", "x"},
        {"event attribute", "<p onclick=\"go()\" class=a>x</p>", "<p class=a>x</p>"},
        {"unquoted source", "<p background=file:///etc/passwd>x</p>", "<p>x</p>"},
        {"style with javascript", "<p style='color:red;x:javascript:alert(1)'>x</p>", "<p>x</p>"},
        {"style with expression", "<p style=\"width:expression (1)\">x</p>", "<p>x</p>"},
        {"style with a remote address", "<p style=\"b:HTTPS://x\">x</p>", "<p>x</p>"},
        {"harmless style stays", "<p style=\"color:#a00; font-weight:bold\">x</p>",
            "<p style=\"color:#a00; font-weight:bold\">x</p>"},
        {"pre is no loading tag", "<pre>code</pre>", "<pre>code</pre>"},
        {"word boundary after the name", "<imgx>", "<imgx>"},
        {"unclosed comment stays", "a<!-- b", "a<!-- b"},
        // Each replacement runs once, so a later one can rebuild what an earlier one looks for; the HTML tool
        // loading nothing is what keeps such a page offline.
        {"an attribute rebuilt by the style pass", "<table backgr style=\"x:javascript:y\"ound=x.png>",
            "<table background=x.png>"},
    };
    for (const Case& testCase : cases) {
        // Names the row in a failure message; the expectation below does not stop the loop, so the
        // remaining rows still run.
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(DocumentConverter::sanitizeHTML(QString::fromUtf8(testCase.html)), QString::fromUtf8(testCase.sanitized));
    }
}

TEST(DocumentConverterSanitizeHTML, AgreesWithTheRegularExpressionsOnRandomPages)
{
    // Pieces that make and break the constructs of every pass.
    const QStringList pieces{QStringLiteral("<"), QStringLiteral(">"), QStringLiteral("</"), QStringLiteral("<!--"),
        QStringLiteral("-->"), QStringLiteral("<script"), QStringLiteral("</script"), QStringLiteral("<SVG"),
        QStringLiteral("</math"), QStringLiteral("<img"), QStringLiteral("<embed"), QStringLiteral(" "),
        QStringLiteral("\n"), QStringLiteral("\t"), QStringLiteral("src"), QStringLiteral("srcset"),
        QStringLiteral("onload"), QStringLiteral("on"), QStringLiteral("data"), QStringLiteral("="),
        QStringLiteral("\""), QStringLiteral("'"), QStringLiteral("style"), QStringLiteral("javascript:"),
        QStringLiteral("expression"), QStringLiteral("("), QStringLiteral(")"), QStringLiteral("url"),
        QStringLiteral("@import"), QStringLiteral(";"), QStringLiteral("x"), QStringLiteral("http:"),
        QStringLiteral("p"), QStringLiteral("-")};
    // The fixed seed repeats the same pages on every run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random(20261221);
    // Both bounds are inclusive, hence the minus one.
    std::uniform_int_distribution<qsizetype> pick(0, pieces.size() - 1);
    // A length of zero also tests the empty page.
    std::uniform_int_distribution<int> length(0, 40);
    for (int round = 0; round < 20000; ++round) {
        QString page;
        // The length is drawn once per page, in the initializer, while a new piece is picked on
        // each step.
        for (int index = length(random); index > 0; --index)
            page += pieces[pick(random)];
        const QString expected = sanitizeWithRegularExpressions(page);
        // Stops at the first page that differs and prints it.
        ASSERT_EQ(DocumentConverter::sanitizeHTML(page), expected) << page.toStdString();
    }
}

TEST(DocumentConverterSanitizeHTML, HandlesMegabytesOfUnclosedConstructs)
{
    // Each of these costs a backtracking engine time quadratic in the length; the scanners stay linear, and the
    // test's time limit is what would notice a return to quadratic time.
    for (const char* piece : {"<svg ", "<!--", "url(", " src=\"", " style=\"", "<img ", "@import x"}) {
        SCOPED_TRACE(piece);
        // Integer division keeps the page at or just under 8 MiB characters: the five characters
        // of "<svg " are repeated 1677721 times, giving 8388605.
        const QString page = QString::fromLatin1(piece).repeated(8 * 1024 * 1024 / static_cast<int>(strlen(piece)));
        const QString sanitized = DocumentConverter::sanitizeHTML(page);
        // No replacement can lengthen the text: the shortest match for "none" is "url()", five
        // characters against four.
        EXPECT_LE(sanitized.size(), page.size());
    }
}

TEST(DocumentConverterSanitizeHTML, StopsWhenTheTaskIsCancelled)
{
    std::stop_source source;
    // Stopping before the call makes the outcome independent of timing.
    source.request_stop();
    // sanitizeHTML takes no token, so the request reaches it through this scope, which must stay
    // alive during the call.
    const CancellationScope scope(source.get_token());
    EXPECT_THROW(DocumentConverter::sanitizeHTML(QStringLiteral("<p>x</p>").repeated(100000)), CancellationError);
}

} // namespace
} // namespace sorvane
