// The fixture of the direct-import tests: two real databases on the local server, a throwaway
// point-of-sale database (sql/pafecf.sql, WIN1252) in a base folder of its own (ImportacaoTeste:
// config.ini, LOG, the clock fixed at 31/05/2026 10:00:00) and a throwaway back-office database
// made from sql/orvendo.sql in ISO8859_1. The steps run on connections of their own, as in the
// cycle; the test prepares and inspects both databases through the fixture's connections.
//
// Use it as a member of a test fixture; one at a time per process (it sets process-wide state).
#pragma once

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

#include "db/Firebird.h"
#include "support/BancoTeste.h"
#include "support/ImportacaoTeste.h"

namespace teste {

// A key like the back office's own: 54 characters, letters (among them "ç"), digits, one hyphen.
inline const std::string kChaveTeste = "OrvendoRetaguarda2024-ChaveDeSenhaçPDVIntegraAbcXyzQwe";

class OrvendoTeste {
 public:
  OrvendoTeste() : FRetaguarda(false, db::CharSet::ISO8859_1) {
    FRetaguarda.ExecutarScript(LerArquivo(std::string(ORV_SOURCE_DIR) + "/sql/orvendo.sql"));
    FOrvendo.DefinirParametros(FRetaguarda.Parametros());
    FOrvendo.Abrir();
    Configurar("ChaveSenha=" + kChaveTeste + "\r\n");
  }
  OrvendoTeste(const OrvendoTeste&) = delete;
  OrvendoTeste& operator=(const OrvendoTeste&) = delete;

  // Writes config.ini (bytes as given) with detailed logging on, every line appended, and the
  // section ORVENDO holding `orvendo`.
  void Configurar(const std::string& orvendo) const {
    Escrever(FPdv.Base() + "config.ini",
             "[GERAL]\r\n" + teste::ModoGravacao() + "LogDetalhado=1\r\nIgnorarRepetidos=0\r\n[ORVENDO]\r\n" + orvendo);
  }

  // The step's connections: the point of sale and the back office.
  db::Conexao& Pdv() { return FPdv.Conexao(); }
  db::Conexao& Orvendo() { return FOrvendo; }
  // The back office seen from a connection of the test's own.
  db::Conexao& Retaguarda() { return FRetaguarda.Conexao(); }
  BancoTeste& BancoRetaguarda() { return FRetaguarda; }
  ImportacaoTeste& Base() { return FPdv; }

  void ExecutarRetaguarda(const std::string& sql) { Retaguarda().Executar(sql); }
  // Changes the back office's schema. The step's attachment keeps the tables it has read in use
  // while it lives, and a change would wait for it: it is closed for the change and opened again.
  void MudarRetaguarda(const std::string& ddl) {
    FOrvendo.Fechar();
    Retaguarda().ExecutarTexto(ddl);
    FOrvendo.Abrir();
  }
  void ExecutarPdv(const std::string& sql) { Pdv().Executar(sql); }

  // When a row written into the point of sale's `tabela` meets `condicao` (on NEW), the point of
  // sale's server runs `sql` in the back office in a transaction of its own, committed at once:
  // the back office changes something, and commits, at the moment a step writes that row, which
  // lies between the step's reading of the back office and its mark. No sleep, no race.
  void NaRetaguardaAoGravar(const std::string& tabela, const std::string& condicao, const std::string& sql) {
    static int n = 0;
    Pdv().ExecutarTexto("CREATE TRIGGER T_NA_RETAGUARDA_" + std::to_string(++n) + " FOR " + tabela +
                        " AFTER INSERT OR UPDATE AS BEGIN IF (" + condicao + ") THEN EXECUTE STATEMENT " +
                        Literal(sql) + " ON EXTERNAL " + Literal("localhost:" + FRetaguarda.Caminho()) +
                        " AS USER 'SYSDBA' PASSWORD " + Literal(SenhaSysdba()) + " WITH AUTONOMOUS TRANSACTION; END");
  }
  // A string literal of SQL holding `texto`.
  static std::string Literal(const std::string& texto) {
    std::string r = "'";
    for (char c : texto) r += c == '\'' ? std::string("''") : std::string(1, c);
    return r + "'";
  }

  // The first column of the first row as text ("" for NULL or no row).
  static std::string Texto(db::Conexao& c, const std::string& sql) {
    db::Consulta q = c.Consultar(sql);
    return q.Eof() ? std::string() : q.Texto(q.NomeColuna(0));
  }
  // Waits (30 s at most) until a statement of another attachment whose text contains `texto` waits
  // on a row, as the monitoring tables seen from `monitor` show it; whether it came to that.
  static bool EsperarComandoParado(db::Conexao& monitor, const std::string& texto) {
    for (int i = 0; i < 300; ++i) {
      db::Transacao instante(monitor);  // a fresh view of the monitoring tables
      const bool parado = Texto(monitor,
                                "SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 AND "
                                "MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$SQL_TEXT CONTAINING '" +
                                    texto + "'") == "1";
      instante.Confirmar();
      if (parado) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  static int64_t Contar(db::Conexao& c, const std::string& de) {
    db::Consulta q = c.Consultar("SELECT COUNT(*) AS N FROM " + de);
    return q.Inteiro("N");
  }
  std::string Log() const { return FPdv.Log(); }
  void LimparLog() const { FPdv.LimparLog(); }
  // The ERRO lines of the day's log.
  int LinhasErro() const {
    const std::string log = Log();
    int n = 0;
    for (size_t p = log.find(" ERRO       = "); p != std::string::npos; p = log.find(" ERRO       = ", p + 1)) ++n;
    return n;
  }

 private:
  static void Escrever(const std::string& arquivo, const std::string& bytes);

  ImportacaoTeste FPdv;
  BancoTeste FRetaguarda;
  db::Conexao FOrvendo;
};

inline void OrvendoTeste::Escrever(const std::string& arquivo, const std::string& bytes) {
  FILE* f = std::fopen(arquivo.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + arquivo);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace teste
