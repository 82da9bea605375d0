// EstadoServico: what the service tells about itself, to systemd and to the --estado command.
//
// The service's state lives in the folder ESTADO of the base folder (plataforma::kPastaEventos,
// mode 0750, the service user's own): "servico.pid", held locked (plataforma::TMarcaExecucao)
// while the service process runs, and "ciclo.ini", which the end of every cycle replaces
// atomically:
//   [CICLO]
//   Inicio=dd/mm/yyyy hh:nn:ss
//   Fim=dd/mm/yyyy hh:nn:ss
//   Erros=<ERRO lines the cycle logged>
//   ArquivosRecebidos=<files of ARQUIVOS/ENVIAR consumed by the cycle>
//   DocumentosEnviados=<documents exported (RECEBER lines)>
// The same figures go to systemd as the STATUS line "último ciclo hh:nn:ss, E erros,
// A arquivos recebidos, D documentos enviados" (the time the cycle ended).
//
// MostrarEstado is --estado: whether the service runs, the last cycle, the files waiting in
// ARQUIVOS/ENVIAR (count and age of the oldest), the documents waiting to be exported per kind
// (the rows with ENVIADO 'N' that each export selects), whether each configured database answers
// and at which schema version. Healthy means: the service runs, its last cycle logged no ERRO
// line, and every configured database answers with the figures read.
//
// Thread-safety: TCicloEmCurso belongs to the worker thread; the rest runs in the command's
// single thread.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "base/DataHora.h"
#include "db/Firebird.h"
#include "platform/MarcaExecucao.h"
#include "service/uConfigIni.h"

namespace EstadoServico {

// ESTADO/ of the base folder, created (0750) when missing.
std::string DiretorioEstado();
std::string ArquivoCiclo();    // ESTADO/ciclo.ini
std::string ArquivoServico();  // ESTADO/servico.pid

// One cycle's figures, counted from its construction to its destruction, which records them
// (state file and STATUS line). Never throws.
class TCicloEmCurso {
 public:
  TCicloEmCurso() noexcept;
  ~TCicloEmCurso();
  TCicloEmCurso(const TCicloEmCurso&) = delete;
  TCicloEmCurso& operator=(const TCicloEmCurso&) = delete;

 private:
  DataHora::TDateTime FInicio;
  uint64_t FErros = 0;
  uint64_t FEnviados = 0;
  std::set<std::string> FArquivos;  // what ARQUIVOS/ENVIAR held at the start
};

// "último ciclo 12:00:31, 0 erros, 3 arquivos recebidos, 12 documentos enviados"
std::string TextoStatus(const DataHora::TDateTime& fim, uint64_t erros, uint64_t recebidos, uint64_t enviados);

// The mark of the running service, taken by the process that runs as the service. nullopt when
// another process of this base folder holds it; raises plataforma::ErroArquivo when it cannot be
// taken.
std::optional<plataforma::TMarcaExecucao> MarcarServico();

// The parameters of a configured connection as the monitor makes them (user "sysdba"), with the
// given bound on reaching the server.
db::ParametrosConexao ParametrosDe(const uConfigIni::TConfigFile_Conexao& secao, db::CharSet charset,
                                   int limite_conexao);

// --estado: the report on `saida`; 0 when healthy, 1 otherwise. TFormato::JSON (--estado --json)
// writes the same facts as one JSON object of valid UTF-8, for monitoring agents (a text that is
// not UTF-8, a path or a server message in an 8-bit encoding, is read byte by byte as
// Windows-1252):
//   saudavel             true when healthy
//   servico              {em_execucao, pid (null when stopped)}
//   ultimo_ciclo         null, or {inicio, fim (local time, yyyy-mm-ddThh:mm:ss), erros,
//                        arquivos_recebidos, documentos_enviados}
//   arquivos_aguardando  {quantidade, idade_mais_antigo_segundos (null when none)}
//   configuracao         what is wrong with config.ini (missing, unreadable...), or null
//   bancos               [{secao (BANCO_DADOS or ORVENDO), conexao, responde, erro (null when it
//                        answers)}, and for BANCO_DADOS: versao_esquema, versao_suportada,
//                        documentos_aguardando {cupons_fiscais, davs, pre_vendas, reducoes_z,
//                        transacoes_cartao, contas_cliente} (a kind not counted is null)]
//   problemas            the reasons it is not healthy, as the text lists them
enum class TFormato { TEXTO, JSON };
int MostrarEstado(std::ostream& saida, TFormato formato = TFormato::TEXTO);

}  // namespace EstadoServico
