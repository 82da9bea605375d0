// EnviarContasCliente: the customer-account export, the last step of the export phase.
//
// Every restaurant account of TB_CONTA_CLIENTE that is closed (SITUACAO 'F') and not yet sent
// (ENVIADO 'N') leaves as one "ContaCliente" document (tb_ContaCliente, UTF-8),
// CC_<id, nine digits>.XML, handed over into ARQUIVOS/RECEBER through ARQUIVOS/TMP; only then is
// it marked sent (ENVIADO 'S' by ID_CONTACLIENTE) and logged ("Gravação Conta Cliente Número:
// %9.9d"). Its items are the rows of TB_CONTA_CLIENTE_ITEM with the same ID_CONTACLIENTE.
//
// The course and its failures are those of Exportacao: the first error ends the export for the
// cycle with one ERRO "GravarContasCliente" line, and nothing is raised. A failed hand-over names
// the system's text for the error of the call that failed.
//
// Thread-safety: runs on the worker thread, on the connection of the export phase.
#pragma once

#include "db/Firebird.h"

namespace EnviarContasCliente {

// The rows it exports: those waiting to be sent.
constexpr const char* kSelecao = "SELECT * FROM TB_CONTA_CLIENTE WHERE SITUACAO='F' AND ENVIADO='N'";

// Exports every pending account on the open PAF-ECF connection; neither opens nor closes it,
// starts no transaction (each mark commits on its own) and never throws.
void GravarContasCliente(db::Conexao& conexao) noexcept;

}  // namespace EnviarContasCliente
