#include "db/Subconsulta.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "db/Conexao.h"
#include "db/Detalhe.h"

namespace db {

namespace {

// The column the server fills with one character per parent: '1' where the row meets that
// parent's condition.
const char* const kColunaPais = "ORV_PAIS_DA_LINHA";

// The first position from `i` that is not white space.
size_t Espacos(std::string_view s, size_t i) {
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

// Whether `s` holds the keyword `palavra` (ASCII, any case) at `i`, followed by a non-name
// character.
bool Palavra(std::string_view s, size_t i, std::string_view palavra) {
  if (s.size() < i + palavra.size() || !detalhe::MesmoNomeAscii(palavra, s.substr(i, palavra.size()))) return false;
  const size_t fim = i + palavra.size();
  return fim == s.size() || !(std::isalnum(static_cast<unsigned char>(s[fim])) || s[fim] == '_' || s[fim] == '$');
}

// The selection with `coluna` first in its select list. A bare * becomes the columns of the
// relation named right after FROM, since SQL takes no other column beside a bare *.
std::string ComColunaNaFrente(const std::string& sql, const std::string& coluna) {
  size_t i = Espacos(sql, 0);
  if (!Palavra(sql, i, "SELECT")) throw Erro("Subconsulta sem SELECT: " + sql);
  i = Espacos(sql, i + 6);
  std::string resto = sql.substr(i);
  if (!resto.empty() && resto[0] == '*') {
    size_t j = Espacos(resto, 1);
    if (!Palavra(resto, j, "FROM")) throw Erro("Subconsulta com * sem FROM: " + sql);
    j = Espacos(resto, j + 4);
    size_t fim = j;
    if (fim < resto.size() && resto[fim] == '"') {
      fim = resto.find('"', fim + 1);
      if (fim == std::string::npos) throw Erro("Subconsulta com nome sem fim: " + sql);
      ++fim;
    } else {
      while (fim < resto.size() && (std::isalnum(static_cast<unsigned char>(resto[fim])) || resto[fim] == '_' ||
                                    resto[fim] == '$'))
        ++fim;
    }
    if (fim == j) throw Erro("Subconsulta com * sem relação: " + sql);
    resto = resto.substr(j, fim - j) + ".*" + resto.substr(1);
  }
  return sql.substr(0, i) + coluna + ", " + resto;
}

}  // namespace

Subconsulta::Subconsulta(Conexao& c, std::string sql, std::string condicao, size_t maximo)
    : FConexao(c), FMaximo(std::max<size_t>(maximo, 1)) {
  std::vector<std::string> nomes;  // of each parameter of the condition, in order
  detalhe::PercorrerParametros(condicao, [&](size_t inicio, size_t fim) {
    nomes.push_back(detalhe::MaiusculasAscii(std::string_view(condicao).substr(inicio + 1, fim - inicio - 1)));
    if (std::find(FNomes.begin(), FNomes.end(), nomes.back()) == FNomes.end()) FNomes.push_back(nomes.back());
  });
  // The condition once per parent, its parameters renamed with the parent's place: ORed in the
  // WHERE clause, and each evaluated by the server for every row it returns.
  std::string pais, quais;
  for (size_t i = 0; i < FMaximo; ++i) {
    const std::string deste =
        "(" +
        detalhe::TrocarParametros(condicao, [&](size_t k) { return ":" + nomes[k] + "_" + std::to_string(i); }) +
        ")";
    pais += (i > 0 ? " OR " : "") + deste;
    quais += (i > 0 ? " || " : "") + std::string("IIF(") + deste + ", '1', '0')";
  }
  const size_t marca = sql.find("{PAIS}");
  if (marca == std::string::npos) throw Erro("Subconsulta sem {PAIS}: " + sql);
  FSql = ComColunaNaFrente(sql.replace(marca, 6, pais), "CAST(" + quais + " AS VARCHAR(" + std::to_string(FMaximo) +
                                                            ") CHARACTER SET OCTETS) AS " + kColunaPais);
}

void Subconsulta::Ler(const std::vector<std::vector<Valor>>& pais) {
  FLinhas.clear();
  // Each parent once: parents of the same values get the same rows. What a failing selection
  // leaves is nothing read, not parents without rows.
  std::unordered_map<std::string, std::vector<LinhaCopiada>> linhas;
  std::vector<const std::vector<Valor>*> distintos;
  std::vector<std::string> chaves;
  for (const std::vector<Valor>& pai : pais) {
    std::string chave = Chave(pai);
    if (linhas.emplace(chave, std::vector<LinhaCopiada>{}).second) {
      distintos.push_back(&pai);
      chaves.push_back(std::move(chave));
    }
  }
  if (distintos.empty()) return;
  if (!FComando) FComando.emplace(FConexao.Preparar(FSql));
  for (size_t inicio = 0; inicio < distintos.size(); inicio += FMaximo) {
    const size_t n = std::min(FMaximo, distintos.size() - inicio);
    for (size_t i = 0; i < FMaximo; ++i) {
      const std::vector<Valor>& pai = *distintos[inicio + std::min(i, n - 1)];
      for (size_t k = 0; k < FNomes.size(); ++k) {
        FComando->Definir(FNomes[k] + "_" + std::to_string(i), k < pai.size() ? pai[k] : Valor{});
      }
    }
    for (Consulta q = FComando->Abrir(); !q.Eof(); q.Proximo()) {
      const std::string quais = q.Texto(kColunaPais);
      const LinhaCopiada linha = q.Copiar();
      for (size_t i = 0; i < n && i < quais.size(); ++i)
        if (quais[i] == '1') linhas[chaves[inicio + i]].push_back(linha);
    }
  }
  FLinhas.swap(linhas);
}

bool Subconsulta::Lido(const std::vector<Valor>& pai) const { return FLinhas.count(Chave(pai)) > 0; }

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
      r += "i" + std::to_string(*i);
    } else if (const auto* d = std::get_if<double>(&v)) {
      std::snprintf(buf, sizeof buf, "r%a", *d);
      r += buf;
    } else if (const auto* s = std::get_if<std::string>(&v)) {
      r += "s" + std::to_string(s->size()) + ":" + *s;
    } else if (const auto* d = std::get_if<DataSemHora>(&v)) {
      std::snprintf(buf, sizeof buf, "d%d.%u", d->valor.DataFirebird(), d->valor.HoraFirebird());
      r += buf;
    } else {
      const TDateTime t = std::get<TDateTime>(v);
      std::snprintf(buf, sizeof buf, "t%d.%u", t.DataFirebird(), t.HoraFirebird());
      r += buf;
    }
    r += '|';
  }
  return r;
}

}  // namespace db
