#pragma once

#include <QString>

// The answer of the update server, deciphered: a status word ending with ">"
// at the start, optionally followed by "text=" message ";" and "url=" address ";".
struct TUpdateReply {
    QString Status; // "OK>", "MAY_UPDATE_BETA>", "UPDATE>", ... (empty without ">")
    QString Message;
    QString Url;
};

// Status words of the exchange; "ERR>" is set by the program itself when the
// request could not be made.
inline constexpr char kUpdateStatusOk[] = "OK>";
inline constexpr char kUpdateStatusBeta[] = "MAY_UPDATE_BETA>";
inline constexpr char kUpdateStatusUpdate[] = "UPDATE>";
inline constexpr char kUpdateStatusError[] = "ERR>";

// Splits a deciphered answer into its parts.
TUpdateReply ParseUpdateReply(QString text);

// True for the answers that need no action: "OK>" and "MAY_UPDATE_BETA>".
bool IsUpdateStatusGood(const QString& status);

// The query appended to the update script's base address:
// ".php?p=" + product + "&v=" + the file version without its dots.
QString UpdateQuery(const QString& productName, const QString& fileVersion);

// The reason of a failed request: "Unable to establish server connection!"
// and two line breaks, then details unless they name the server (any text
// holding "Ondrel", in any case, is left out).
QString UpdateConnectionFailure(const QString& details);
