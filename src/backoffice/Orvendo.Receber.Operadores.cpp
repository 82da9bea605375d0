#include "backoffice/Orvendo.Receber.Operadores.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "backoffice/Encriptacao.h"
#include "backoffice/PassoOrvendo.h"
#include "base/uTexto.h"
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

// A user as read from the back office, with the password unscrambled.
struct TUsuario {
  int64_t id;
  std::string ativo, nome, tipo;
  bool cifrada;  // a password is stored
  std::string senha;
};

TUsuario Ler(const db::Consulta& q, std::string_view chave) {
  TUsuario u;
  u.id = q.Inteiro("USU_IDUSUARIO");
  u.ativo = PassoOrvendo::Aparado(q, "USU_ATIVO");
  u.nome = PassoOrvendo::Aparado(q, "USU_APELIDO");
  u.tipo = Tipo(PassoOrvendo::Aparado(q, "USU_TIPO"));
  const std::string cifrada = q.Texto("USU_SENHA");
  u.cifrada = !cifrada.empty();
  u.senha = Encriptacao::Encriptar(Encriptacao::kDecriptar, cifrada, chave);
  return u;
}

// Raises the step's error when the key is wrong for these users: one of them has a password that
// unscrambles to what nobody types. The password itself is never told.
void ExigirChaveDosUsuarios(const std::vector<TUsuario>& usuarios) {
  for (const TUsuario& u : usuarios) {
    if (SenhaLegivel(u.senha)) continue;
    throw std::runtime_error(
        "ChaveSenha da seção [ORVENDO] do config.ini não é a chave da retaguarda: a senha do usuário " +
        std::to_string(u.id) +
        " decifrada com ela tem caracteres de controle; nenhum usuário foi atualizado, nenhuma senha foi gravada");
  }
}

// The key of this run, or the step's error when it cannot be the back office's.
std::string Chave() {
  std::string chave = uConfigIni::ConfigIni().Orvendo().ChaveSenha();
  const std::string problema = ProblemaDaChave(chave);
  if (!problema.empty()) throw std::runtime_error(problema + ": nenhum usuário foi atualizado");
  return chave;
}

}  // namespace

std::string ProblemaDaChave(std::string_view chave) {
  if (chave.empty())
    return "ChaveSenha da seção [ORVENDO] do config.ini ausente ou vazia: as senhas dos usuários não podem ser "
           "decifradas";
  size_t pos = 0;
  while (pos < chave.size()) {
    const char32_t c = uTexto::ProximoCodigo(chave, pos);
    // Named by its code: the log's character set may lack it.
    if (c > 255)
      return "ChaveSenha da seção [ORVENDO] do config.ini tem um caractere de código " +
             std::to_string(static_cast<uint32_t>(c)) +
             ", que a cifra das senhas não aceita: confira a chave com a da retaguarda";
  }
  return {};
}

bool SenhaLegivel(std::string_view senha) {
  size_t pos = 0;
  while (pos < senha.size()) {
    const char32_t c = uTexto::ProximoCodigo(senha, pos);
    if (c < 32 || (c >= 127 && c <= 159)) return false;
  }
  return true;
}

int64_t ConferirChave(db::Conexao& orvendo, std::string_view chave) {
  const std::string problema = ProblemaDaChave(chave);
  if (!problema.empty()) throw std::runtime_error(problema);
  std::vector<TUsuario> usuarios;
  for (db::Consulta q = orvendo.Consultar(kSqlUsuarios); !q.Eof(); q.Proximo()) usuarios.push_back(Ler(q, chave));
  ExigirChaveDosUsuarios(usuarios);
  return static_cast<int64_t>(usuarios.size());
}

void AtualizarTabelaOperadores(db::Conexao& conexao, db::Conexao& orvendo) noexcept {
  PassoOrvendo::Executar(kRotina, [&] {
    db::Comando usuarios = orvendo.Preparar(kSqlUsuarios);
    db::Consulta q = usuarios.Abrir();
    if (q.Eof()) return;
    // Read once per run. Without a key that can be the back office's, every password would
    // unscramble to nothing or to garbage: rather than lock every operator out, no user is
    // written. The whole result is read, and every password unscrambled, before anything is.
    const std::string chave = Chave();
    std::vector<TUsuario> lidos;
    for (; !q.Eof(); q.Proximo()) lidos.push_back(Ler(q, chave));
    ExigirChaveDosUsuarios(lidos);
    // Prepared once there are users to write, before the queue takes the connection.
    db::Comando gravar = conexao.Preparar(kSqlGravar);
    db::Fila fila(Gravacao::Grupo());
    fila.Produzir([&] {
      for (const TUsuario& u : lidos) {
        if (u.cifrada && u.senha.empty()) {
          // A stored password the key cannot read: the user keeps the password it had.
          uFuncoes::GravarErroDaRotina(kRotina, "A senha do usuário " + std::to_string(u.id) +
                                                    " não pôde ser decifrada com a ChaveSenha da seção [ORVENDO]; "
                                                    "o usuário ficou como estava");
          continue;
        }
        gravar.LimparParametros();
        gravar.Inteiro("ID", u.id);
        gravar.Texto("TIPO", u.tipo);
        gravar.Texto("NOME", u.nome);
        gravar.Texto("SENHA", u.senha);
        gravar.Texto("ATIVO", u.ativo);
        fila.Executar(gravar, "usuário " + std::to_string(u.id) + ": ");
      }
    });
    PassoOrvendo::RegistrarTotal("tb_operadores", static_cast<int64_t>(lidos.size()));
  });
}

}  // namespace Orvendo::Receber::Operadores
