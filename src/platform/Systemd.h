// Systemd: what the service tells systemd and how it knows it writes into the journal, without
// libsystemd.
//
// NotificarSystemd sends one notification ("READY=1", "STATUS=...", "STOPPING=1"; several may be
// joined by line breaks) as one datagram to the socket named by $NOTIFY_SOCKET (a path, or an
// abstract name written with a leading '@'), as a unit with Type=notify expects. Without that
// variable (not started by systemd) it does nothing.
//
// ErroPadraoNoJournal tells whether standard error is the journal's stream: $JOURNAL_STREAM holds
// "device:inode" of the stream systemd connected, and it counts only when standard error still is
// that very file (a child whose standard error was redirected inherits the variable, not the
// stream). Lines written there may begin with "<n>", the syslog priority journald gives them
// (PrioridadeJournal).
//
// Thread-safety: stateless; any thread may call these.
#pragma once

#include <string>
#include <string_view>

namespace plataforma {

// Sends the notification; true when it was sent, false without $NOTIFY_SOCKET or when sending
// failed (the service runs on: a notification is never worth stopping for). Never throws.
bool NotificarSystemd(std::string_view estado) noexcept;

// Whether standard error is connected to the journal.
bool ErroPadraoNoJournal() noexcept;

// Syslog priorities as journald reads them from the "<n>" prefix of a line.
enum class TPrioridade { ERRO = 3, AVISO = 4, INFORMACAO = 6 };
// The prefix of a line of that priority: "<3>".
std::string PrefixoJournal(TPrioridade p);

}  // namespace plataforma
