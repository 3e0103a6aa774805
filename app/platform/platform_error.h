#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <exception>

// An error answer of a host channel, or a host that does not implement the method.
class PlatformError : public std::exception {
public:
    PlatformError(QString code, QString message, QVariant details = {});
    const QString& code() const { return m_code; }
    const QString& message() const { return m_message; }
    const QVariant& details() const { return m_details; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_code;
    QString m_message;
    QVariant m_details;
    QByteArray m_what;
};
