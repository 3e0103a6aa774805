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
// it as "no connection", never as a server text. Whether the service could not be reached at all is
// decided once, where the failure is made.
struct NetworkFailure {
    enum class Kind { Tls, Socket, Protocol, Client, Timeout };
    NetworkFailure(Kind kind, QString text)
        : kind(kind)
        , text(std::move(text))
        , unreachable(readsUnreachable(kind, this->text))
    {
    }
    NetworkFailure(Kind kind, QString text, bool unreachable)
        : kind(kind)
        , text(std::move(text))
        , unreachable(unreachable)
    {
    }
    Kind kind;
    QString text;
    // The service's host could not be reached: a failed TLS handshake, a failed lookup, a refused
    // connection, no route. Time-outs and dropped connections are not.
    bool unreachable;

    // For a failure known only by its kind and text: a TLS failure, or a socket or client failure whose
    // text names one of the unreachable causes.
    static bool readsUnreachable(Kind kind, const QString& text);
};
