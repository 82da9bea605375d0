#include "db/Subconsulta.h"

#include <algorithm>
#include <cstdio>

#include "db/Conexao.h"
#include "db/Detalhe.h"

namespace db {

Subconsulta::Subconsulta(Conexao& c, std::string sql, std::string condicao, std::vector<std::string> colunas,
                         size_t maximo)
    : FConexao(c), FColunas(std::move(colunas)), FMaximo(std::max<size_t>(maximo, 1)) {
  detalhe::PercorrerParametros(condicao, [&](size_t inicio, size_t fim) {
    const std::string nome = detalhe::MaiusculasAscii(std::string_view(condicao).substr(inicio + 1, fim - inicio - 1));
    if (std::find(FNomes.begin(), FNomes.end(), nome) == FNomes.end()) FNomes.push_back(nome);
  });
  if (FColunas.empty()) FColunas = FNomes;
  // The condition once per parent, its parameters renamed with the parent's place.
  std::string pais;
  for (size_t i = 0; i < FMaximo; ++i) {
    if (i > 0) pais += " OR ";
    std::vector<std::string> nomes;
    detalhe::PercorrerParametros(condicao, [&](size_t inicio, size_t fim) {
      nomes.push_back(detalhe::MaiusculasAscii(std::string_view(condicao).substr(inicio + 1, fim - inicio - 1)));
    });
    pais += "(" +
            detalhe::TrocarParametros(condicao, [&](size_t k) { return ":" + nomes[k] + "_" + std::to_string(i); }) +
            ")";
  }
  const size_t marca = sql.find("{PAIS}");
  if (marca == std::string::npos) throw Erro("Subconsulta sem {PAIS}: " + sql);
  FSql = sql.replace(marca, 6, pais);
}

void Subconsulta::Ler(const std::vector<std::vector<Valor>>& pais) {
  FLinhas.clear();
  FLidos.clear();
  if (pais.empty()) return;
  if (!FComando) FComando.emplace(FConexao.Preparar(FSql));
  for (size_t inicio = 0; inicio < pais.size(); inicio += FMaximo) {
    for (size_t i = 0; i < FMaximo; ++i) {
      const std::vector<Valor>& pai = pais[std::min(inicio + i, pais.size() - 1)];
      for (size_t k = 0; k < FNomes.size(); ++k) {
        FComando->Definir(FNomes[k] + "_" + std::to_string(i), k < pai.size() ? pai[k] : Valor{});
      }
    }
    std::vector<Valor> chave(FColunas.size());
    for (Consulta q = FComando->Abrir(); !q.Eof(); q.Proximo()) {
      for (size_t k = 0; k < FColunas.size(); ++k) chave[k] = q.Campo(FColunas[k]);
      FLinhas[Chave(chave)].push_back(q.Copiar());
    }
  }
  for (const std::vector<Valor>& pai : pais) FLidos.insert(Chave(pai));
}

bool Subconsulta::Lido(const std::vector<Valor>& pai) const { return FLidos.count(Chave(pai)) > 0; }

const std::vector<LinhaCopiada>& Subconsulta::De(const std::vector<Valor>& pai) const {
  static const std::vector<LinhaCopiada> kNenhuma;
  const auto it = FLinhas.find(Chave(pai));
  return it == FLinhas.end() ? kNenhuma : it->second;
}

std::string Subconsulta::Chave(const std::vector<Valor>& valores) {
  std::string r;
  char buf[64];
  for (const Valor& v : valores) {
    if (std::holds_alternative<std::monostate>(v)) {
      r += "z";
    } else if (const auto* i = std::get_if<int64_t>(&v)) {
      r += "n" + std::to_string(*i);
    } else if (const auto* d = std::get_if<double>(&v)) {
      if (*d == static_cast<double>(static_cast<int64_t>(*d)) && *d > -9.2e18 && *d < 9.2e18) {
        r += "n" + std::to_string(static_cast<int64_t>(*d));
      } else {
        std::snprintf(buf, sizeof buf, "n%.17g", *d);
        r += buf;
      }
    } else if (const auto* s = std::get_if<std::string>(&v)) {
      size_t n = s->size();
      while (n > 0 && (*s)[n - 1] == ' ') --n;
      r += "s" + std::to_string(n) + ":" + s->substr(0, n);
    } else {
      const TDateTime t =
          std::holds_alternative<DataSemHora>(v) ? std::get<DataSemHora>(v).valor : std::get<TDateTime>(v);
      std::snprintf(buf, sizeof buf, "t%d.%u", t.DataFirebird(), t.HoraFirebird());
      r += buf;
    }
    r += '|';
  }
  return r;
}

}  // namespace db
