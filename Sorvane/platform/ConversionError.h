#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace sorvane {

// The one error the system words itself. Its text is complete and final: one to three sentences meant for
// the user, shown exactly as they stand, with no prefix and no added period.
class ConversionError : public std::exception {
public:
    explicit ConversionError(QString message);

    const QString& message() const noexcept { return m_message; }
    // The message in UTF-8, so that code which only knows std::exception still shows the exact text.
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

} // namespace sorvane
