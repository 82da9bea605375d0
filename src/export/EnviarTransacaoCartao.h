// EnviarTransacaoCartao: the card-transaction export, the fifth step of the export phase.
//
// Every card (TEF) transaction of VW_TRANSACAO_CARTAO not yet sent (ENVIADO 'N') leaves as one
// "Cartao" document (tb_TransacaoCartao, UTF-8), CT_<ecf>_<NSU>.XML, handed over into
// ARQUIVOS/RECEBER through ARQUIVOS/TMP; only then is it marked sent (TB_CUPOM_CARTAO.ENVIADO 'S'
// by ECF and NSU_TRANSACAO) and logged. Its installments are the rows of
// VW_TRANSACAO_CARTAO_PARCELA with the same ECF and NSU_TRANSACAO.
//
// The NSU is part of the file name as it stands. An NSU holding a character that a Windows file
// name cannot hold (\ / : * ? " < > | or a control character) fails the file stage: no file is
// written anywhere and the transaction stays 'N'.
//
// The course and its failures are those of Exportacao: the first error ends the export for the
// cycle with one ERRO "GravarTransacoesCartao" line, and nothing is raised.
//
// Thread-safety: runs on the worker thread, on the connection of the export phase.
#pragma once

#include "db/Firebird.h"

namespace EnviarTransacaoCartao {

// The rows it exports: those waiting to be sent.
constexpr const char* kSelecao = "SELECT * FROM VW_TRANSACAO_CARTAO WHERE ENVIADO='N'";

// Exports every pending card transaction on the open PAF-ECF connection; neither opens nor closes
// it, starts no transaction (each mark commits on its own) and never throws.
void GravarTransacoesCartao(db::Conexao& conexao) noexcept;

}  // namespace EnviarTransacaoCartao
