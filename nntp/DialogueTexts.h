#pragma once

#include "NntpFailure.h"
#include "ProbeAndLogon.h"
#include "ReplyGatherer.h"

#include <QByteArray>
#include <QString>

// Failure texts of the conversations that post and check articles, each
// quoted by the error log exactly as written here.
inline constexpr char UnexpectedResponseText[] = "Unexpected server response. Server replied: ";
// Its first sentence, for the conversations that quote the reply only
// sometimes, and what stands between a sentence and the quoted reply.
inline constexpr char UnexpectedResponseSentence[] = "Unexpected server response.";
inline constexpr char ServerRepliedText[] = " Server replied: ";
inline constexpr char UnexpectedOrAuthText[] =
    "Unexpected server response or unable to authenticate. Server replied: ";
inline constexpr char AuthenticationFailedText[] = "Authentication failed. Server replied: ";
inline constexpr char PostNotAcceptedText[] = "Post not accepted. Server replied: ";
inline constexpr char ConnectionTimeoutText[] = "Timeout waiting connection.";
inline constexpr char ReplyTimeoutText[] = "Timeout waiting for server response.";
inline constexpr char ConnectionClosedText[] = "Connection closed by server.";
inline constexpr char SocketErrorText[] = "Socket error #";
inline constexpr char UnaskedReplyText[] =
    "The server sent a reply nothing was asked for. Server replied: ";
// What the posting calls a reply that no command just sent can have.
inline constexpr char DesyncText[] =
    "Server reply does not answer the command sent; the article before it is not counted as "
    "posted. Server replied: ";
inline constexpr char EarlyReplyText[] =
    "Server replied before the article was sent in full. Server replied: ";
inline constexpr char NotConnectedText[] = "Error sending data. Socket not connected.";
inline constexpr char PostingTimeoutText[] = "Timeout posting.";
// Takes the line limit as %1, then the first bytes of the line.
inline constexpr char ReplyTooLongText[] =
    "Server reply line too long (more than %1 bytes without a line end). Server replied: ";

// A socket error as a failure; connected: it came on an open connection. The
// server closing an open connection is "Connection closed by server.", any
// other error "Socket error #" and its Windows socket error number.
NntpFailure SocketFailure(QAbstractSocket::SocketError error, bool connected);

// The failure of a reply line past the gatherer's limit (it Overflowed()).
NntpFailure ReplyTooLong(const ReplyGatherer &replies);

// message followed by the server's reply as it may be shown and logged.
QString WithReply(const char *message, const QByteArray &reply);

// The replies after which the logon is done and articles may follow.
bool AcceptedLogonResult(const QByteArray &code);

// The server refused an article because its Message-ID is already taken
// ("441 435 Duplicate" from INN, or a text saying "duplicate").
bool IsDuplicateMessageIdReply(const QByteArray &reply);

// What a logon step that ends the conversation means, as the error log
// words it; empty when the conversation goes on (a command to send, or the
// logon answered).
QString LogonStepFailure(const ProbeAndLogon::Step &step, const QByteArray &reply);

// The kind of a failure LogonStepFailure words.
FailureKind LogonStepFailureKind(const ProbeAndLogon::Step &step);
