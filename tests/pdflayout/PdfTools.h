#pragma once

#include "ProgramRun.h"
#include "TestEnvironment.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The PDF tools the tests check our files with (qpdf, pdftoppm), run on files in a temporary folder.
class PdfTools {
public:
    // A real-world fixture.
    static QString fixture(const QString& relative) { return sorvane::test::fixturePath(relative); }

    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QByteArray read(const QString& name) const
    {
        QFile file(m_folder.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString path(const QString& name) const { return m_folder.filePath(name); }

    static sorvane::test::ProgramRun run(const QString& program, const QStringList& arguments)
    {
        return sorvane::test::runProgram({.executable = program, .arguments = arguments,
                                          .environment = {QStringLiteral("PATH=/usr/bin:/bin")}});
    }

    // qpdf's own structural check of a file; true when it reports no errors and no warnings.
    bool passesQpdfCheck(const QByteArray& pdf)
    {
        const sorvane::test::ProgramRun result =
            run(QStringLiteral("/usr/bin/qpdf"), {QStringLiteral("--check"), write(QStringLiteral("check.pdf"), pdf)});
        EXPECT_TRUE(result.outcome.isSuccess()) << result.standardOutput.toStdString() << result.standardError.toStdString();
        return result.outcome.isSuccess() && result.standardError.isEmpty();
    }

    // A file transformed by qpdf with the given options (rotation, encryption, object streams).
    QByteArray transformed(const QByteArray& pdf, const QStringList& options)
    {
        const QString input = write(QStringLiteral("in.pdf"), pdf);
        const QString output = path(QStringLiteral("out.pdf"));
        QStringList arguments = options;
        arguments << input << output;
        const sorvane::test::ProgramRun result = run(QStringLiteral("/usr/bin/qpdf"), arguments);
        EXPECT_TRUE(result.outcome.isSuccess()) << result.standardError.toStdString();
        return read(QStringLiteral("out.pdf"));
    }

    // The darkest grey level of page 1 rendered at 72 DPI: 255 for a blank white page.
    int darkestGrey(const QByteArray& pdf)
    {
        const QString input = write(QStringLiteral("render.pdf"), pdf);
        const sorvane::test::ProgramRun result =
            run(QStringLiteral("/usr/bin/pdftoppm"), {QStringLiteral("-gray"), QStringLiteral("-r"), QStringLiteral("72"),
                                                     QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                     QStringLiteral("1"), input});
        EXPECT_TRUE(result.outcome.isSuccess()) << result.standardError.toStdString();
        // A binary PGM: "P5", width, height, maximum, one whitespace byte, then the pixels.
        const QByteArray& image = result.standardOutput;
        qsizetype position = 0;
        for (int fields = 0; fields < 4 && position < image.size(); ++fields) {
            while (position < image.size() && QChar::isSpace(static_cast<uchar>(image[position])))
                ++position;
            while (position < image.size() && !QChar::isSpace(static_cast<uchar>(image[position])))
                ++position;
        }
        ++position;
        int darkest = 255;
        for (; position < image.size(); ++position)
            darkest = std::min(darkest, static_cast<int>(static_cast<uchar>(image[position])));
        return darkest;
    }

private:
    QTemporaryDir m_folder;
};
