#pragma once
// The failures of the API client: `ApiError` when the service (or the client's own check) gave a reason,
// `NetworkFailure` when no HTTP answer came at all.
#include <QtCore/QString>

struct ApiError {
    ApiError() = default;
    ApiError(QString message, int code = 0, QString error = {})
        : message(std::move(message))
        , code(code)
        , error(std::move(error))
    {
    }
    // What a view shows: a localised text, or a fixed one. It is the error's text form.
    QString message;
    // The HTTP status; 401 without a session; 0 for checks made before any request.
    int code = 0;
    // The server's machine-readable reason, or a fixed one the client sets; empty for none.
    QString error;

    const QString& text() const { return message; }
};

// No answer: the connection, the socket or the TLS handshake failed, or the deadline passed. Views show
// it as "no connection", never as a server text.
struct NetworkFailure {
    enum class Kind { Tls, Socket, Protocol, Client, Timeout };
    NetworkFailure(Kind kind, QString text)
        : kind(kind)
        , text(std::move(text))
    {
    }
    Kind kind;
    QString text;
};
