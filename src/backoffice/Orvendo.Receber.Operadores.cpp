#include "backoffice/Orvendo.Receber.Operadores.h"

#include <stdexcept>
#include <string>

#include "backoffice/Encriptacao.h"
#include "backoffice/PassoOrvendo.h"
#include "service/Gravacao.h"
#include "service/uConfigIni.h"

namespace Orvendo::Receber::Operadores {

namespace {

constexpr const char* kRotina = "AtualizarTabelaOperadores";

const char* const kSqlUsuarios = "SELECT USU_IDUSUARIO, USU_ATIVO, USU_APELIDO, USU_TIPO, USU_SENHA FROM TBUSUARIO";
const char* const kSqlGravar =
    "UPDATE OR INSERT INTO TB_USUARIO (ID_USUARIO, TIPO, NOME, SENHA, ATIVO) VALUES (:ID, :TIPO, :NOME, :SENHA, "
    ":ATIVO)";

// The back office's user type, trimmed, as the point of sale knows it: U (user) is an operator,
// V a salesperson, anything else a supervisor.
std::string Tipo(const std::string& tipo) {
  if (tipo == "U") return "O";
  if (tipo == "V") return "V";
  return "S";
}

}  // namespace

void AtualizarTabelaOperadores(db::Conexao& conexao, db::Conexao& orvendo) noexcept {
  PassoOrvendo::Executar(kRotina, [&] {
    db::Comando usuarios = orvendo.Preparar(kSqlUsuarios);
    db::Comando gravar = conexao.Preparar(kSqlGravar);
    db::Consulta q = usuarios.Abrir();
    if (q.Eof()) return;
    // Read once per run. Without it every password would unscramble to nothing: rather than
    // blank the point of sale's passwords, no user is written.
    const std::string chave = uConfigIni::ConfigIni().Orvendo().ChaveSenha();
    if (chave.empty()) {
      throw std::runtime_error(
          "ChaveSenha da seção [ORVENDO] do config.ini ausente ou vazia: as senhas dos usuários não podem ser "
          "decifradas, nenhum usuário foi atualizado");
    }
    int64_t total = 0;
    db::Fila fila(Gravacao::Grupo());
    fila.Produzir([&] {
      for (; !q.Eof(); q.Proximo()) {
        ++total;
        const int64_t id = q.Inteiro("USU_IDUSUARIO");
        const std::string ativo = PassoOrvendo::Aparado(q, "USU_ATIVO");
        const std::string nome = PassoOrvendo::Aparado(q, "USU_APELIDO");
        const std::string tipo = Tipo(PassoOrvendo::Aparado(q, "USU_TIPO"));
        const std::string cifrada = q.Texto("USU_SENHA");
        const std::string senha = Encriptacao::Encriptar(Encriptacao::kDecriptar, cifrada, chave);
        if (!cifrada.empty() && senha.empty()) {
          // A stored password the key cannot read: the user keeps the password it had.
          PassoOrvendo::RegistrarErro(kRotina, "A senha do usuário " + std::to_string(id) +
                                                   " não pôde ser decifrada com a ChaveSenha da seção [ORVENDO]; "
                                                   "o usuário ficou como estava");
          continue;
        }
        gravar.LimparParametros();
        gravar.Inteiro("ID", id);
        gravar.Texto("TIPO", tipo);
        gravar.Texto("NOME", nome);
        gravar.Texto("SENHA", senha);
        gravar.Texto("ATIVO", ativo);
        fila.Executar(gravar);
      }
    });
    PassoOrvendo::RegistrarTotal("tb_operadores", total);
  });
}

}  // namespace Orvendo::Receber::Operadores
