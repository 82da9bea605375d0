#include "upgrade/dAtualizarBanco.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "base/DataHora.h"
#include "platform/Arquivos.h"
#include "service/ConexaoConfigurada.h"
#include "service/uConfigIni.h"
#include "service/uDiretorios.h"
#include "service/uFuncoes.h"
#include "base/uTexto.h"

namespace dAtualizarBanco {

namespace {

constexpr const char* kMensagemNaoSuportada =
    "Versão do Banco de dados atual não suportada pelo aplicativo, informe ao suporte técnico Orvendo.";

bool ContemTabela(const std::vector<std::string>& tabelas, std::string_view nome) {
  return std::any_of(tabelas.begin(), tabelas.end(),
                     [&](const std::string& t) { return uTexto::IgualSemCaixa(uTexto::Aparar(t), nome); });
}

}  // namespace

int VersaoDoScript(const std::string& nome_arquivo) {
  // Read as every integer setting is read: blanks before it, a sign, "$" or "0x" for hexadecimal.
  const std::string trecho = nome_arquivo.size() > 2 ? nome_arquivo.substr(2, 4) : std::string();
  const std::optional<int64_t> versao = uTexto::TextoParaInteiro(trecho, INT32_MIN, INT32_MAX);
  if (!versao)
    throw std::runtime_error("'" + trecho + "' não é um valor inteiro válido (versão do script " + nome_arquivo + ")");
  return static_cast<int>(*versao);
}

TdtmAtualizarBanco::TdtmAtualizarBanco()
    : ADScript(ADConnection, [this](ScriptSQL::TTipoSaida t, const std::string& m) { ADScriptConsolePut(t, m); }) {}

TdtmAtualizarBanco::~TdtmAtualizarBanco() { Desconectar(); }

std::string TdtmAtualizarBanco::NomeArquivoLogAtualizacao() {
  return uDiretorios::DiretorioLog() + "ATUBD_" + DataHora::Agora().Formatar("yyyymmdd") + ".LOG";
}

void TdtmAtualizarBanco::Conectar() {
  // Read from the file at every call, so a changed config.ini applies from the next cycle on.
  const auto& cfg = uConfigIni::ConfigIni().Conexao();
  db::ParametrosConexao p = ConexaoConfigurada::Parametros(cfg, db::CharSet::WIN1252);
  // A script statement may rebuild an index or rewrite a large table: its call is bounded by
  // hours, not by the minutes that bound the cycle's single-row statements, so that it is never
  // cancelled (and run again) at every cycle.
  p.limites.chamada = kLimiteChamadaScript;
  ADConnection.Fechar();
  ADConnection.DefinirParametros(std::move(p));
  ADConnection.Abrir();
}

void TdtmAtualizarBanco::Desconectar() { ADConnection.Fechar(); }

int TdtmAtualizarBanco::GetVersaoAtualBD() {
  if (!ADConnection.Aberta()) return FVersaoAtualBD;
  if (!ContemTabela(ADConnection.Tabelas(), "TB_CONTROLE")) {
    ADConnection.Executar("create table tb_controle (versao_banco integer)");
    ADConnection.Executar("insert into tb_controle (versao_banco) values (0)");
  }
  db::Consulta q = ADConnection.Consultar("select versao_banco from tb_controle");
  if (q.Eof()) throw std::runtime_error("TB_CONTROLE não tem a linha da versão do banco");
  if (q.Nulo("VERSAO_BANCO")) throw std::runtime_error("Versão do banco nula em TB_CONTROLE");
  FVersaoAtualBD = static_cast<int>(q.Inteiro("VERSAO_BANCO"));
  return FVersaoAtualBD;
}

void TdtmAtualizarBanco::ADScriptConsolePut(ScriptSQL::TTipoSaida tipo, const std::string& mensagem) {
  FLogAtualizacao.push_back(DataHora::Agora().Formatar("hh:nn:ss") + " - " + uTexto::Aparar(mensagem));
  if (tipo == ScriptSQL::TTipoSaida::Erro || tipo == ScriptSQL::TTipoSaida::Comando) FLogAtualizacao.emplace_back();
  // A script that fails at every cycle adds its lines every time: the oldest go, so that memory
  // and the day's file stay bounded. Dropped in blocks, not one line per new line.
  if (FLogAtualizacao.size() > kMaxLinhasLogAtualizacao) {
    const size_t sobra = FLogAtualizacao.size() - kMaxLinhasLogAtualizacao + kMaxLinhasLogAtualizacao / 10;
    FLogAtualizacao.erase(FLogAtualizacao.begin(), FLogAtualizacao.begin() + static_cast<std::ptrdiff_t>(sobra));
  }
}

void TdtmAtualizarBanco::GravarLogAtualizacao() {
  std::string conteudo;
  for (const std::string& linha : FLogAtualizacao) {
    conteudo += uTexto::Para8Bits(linha, uTexto::TCharSet::WIN1252, '?');
    conteudo += "\r\n";
  }
  plataforma::GravarArquivo(NomeArquivoLogAtualizacao(), conteudo);
}

void TdtmAtualizarBanco::VerificarVersaoEAtualizar() {
  Conectar();
  std::vector<std::string> lista;
  // The supported-version check goes on the connection the scripts ran on, rather than closing
  // it and connecting again; it connects anew only when that connection was lost, and closes it.
  auto finalizar = [&] {
    lista.clear();
    try {
      if (!FLogAtualizacao.empty()) GravarLogAtualizacao();
    } catch (...) {
      Desconectar();
      throw;
    }
    VerificarVersaoSuportadaBancoDados();
  };
  try {
    plataforma::ListarArquivos(uDiretorios::DiretorioAplicacao() + "SCRIPTS/UP*.SQL", lista);
    if (!lista.empty()) {
      std::vector<std::pair<std::string, std::string>> ordem;  // (key, path)
      ordem.reserve(lista.size());
      for (const auto& c : lista) ordem.emplace_back(uTexto::Maiusculas(c), c);
      std::stable_sort(ordem.begin(), ordem.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (const auto& [chave, caminho] : ordem) {
        // A folder whose name matches the mask is not a script.
        std::error_code ec;
        if (std::filesystem::is_directory(caminho, ec)) continue;
        const int atual = GetVersaoAtualBD();
        const int versao = VersaoDoScript(std::filesystem::path(caminho).filename().string());
        if (atual < versao && versao <= kVersaoSuportada && std::filesystem::is_regular_file(caminho, ec)) {
          ADScript.ExecutarArquivo(caminho);
        }
      }
    }
  } catch (...) {
    finalizar();
    throw;
  }
  finalizar();
}

void TdtmAtualizarBanco::VerificarVersaoSuportadaBancoDados() {
  if (!ADConnection.Aberta()) Conectar();
  try {
    if (GetVersaoAtualBD() != kVersaoSuportada) {
      Desconectar();
      uFuncoes::GravarLog(uFuncoes::TTipoLog::BANCO, kMensagemNaoSuportada);
    }
  } catch (...) {
    Desconectar();
    throw;
  }
  Desconectar();
}

}  // namespace dAtualizarBanco
