// The two writing modes of the imports (GravacaoEmGrupo on and off) reach the same end state,
// and the one the input says, run by the real executable against the real server: a record the database refuses at
// position k of a file or of a back-office copy leaves the same rows, files and marks; a process killed in the middle
// of a file leaves only rows the file holds, and the next cycle leaves the same tables.
#include <algorithm>
#include <set>

#include "app/FalhasCenario.h"

namespace {

using namespace falhas;

// Everything the imports of these cases write or leave: the rows of the client and product
// tables, the files still in ENVIAR and, in direct mode, the products marked in the back office.
std::string Estado(TCenario& c, teste::BancoTeste* retaguarda) {
  std::string r;
  auto juntar = [&](const char* titulo, const std::vector<std::string>& linhas) {
    r += std::string(titulo) + " (" + std::to_string(linhas.size()) + "):\n";
    for (const std::string& l : linhas) r += "  " + l + "\n";
  };
  juntar("TB_CLIENTE", c.Coluna("SELECT ID_CLIENTE || '|' || COALESCE(NOME, '') || '|' || "
                                "COALESCE(CAST(VL_LIMITE AS VARCHAR(20)), '') || '|' || COALESCE(CIDADE, '') || '|' "
                                "|| COALESCE(CPF_CNPJ, '') FROM TB_CLIENTE ORDER BY ID_CLIENTE"));
  juntar("TB_PRODUTO", c.Coluna("SELECT ID_PRODUTO || '|' || DESCRICAO || '|' || CAST(VL_UNITARIO AS VARCHAR(20)) "
                                "FROM TB_PRODUTO ORDER BY ID_PRODUTO"));
  juntar("TB_PRODUTO_EAN", c.Coluna("SELECT ID_PRODUTO || '|' || EAN || '|' || MULTIPLICADOR FROM TB_PRODUTO_EAN "
                                    "ORDER BY ID_PRODUTO, EAN"));
  juntar("ENVIAR", Arquivos(c.Enviar()));
  if (retaguarda) {
    std::vector<std::string> marcados;
    for (db::Consulta q = retaguarda->Conexao().Consultar(
             "SELECT PROD_IDPRODUTO FROM TBPRODUTO WHERE PROD_SINCRONIZADO = 'S' ORDER BY PROD_IDPRODUTO");
         !q.Eof(); q.Proximo())
      marcados.push_back(q.Texto("PROD_IDPRODUTO"));
    juntar("marcados", marcados);
  }
  return r;
}

// The IDs of a table, in order.
std::vector<int64_t> Ids(TCenario& c, const std::string& tabela, const std::string& coluna) {
  std::vector<int64_t> r;
  for (const std::string& t : c.Coluna("SELECT " + coluna + " FROM " + tabela + " ORDER BY " + coluna))
    r.push_back(std::stoll(t));
  return r;
}

struct Caso {
  const char* nome;
  enum Entrada { Clientes, Produtos, Retaguarda } entrada;
  // A trigger refusing a record: its table and condition; none when the process is killed.
  const char* tabela;
  std::string condicao;
};

constexpr int kProdutosRetaguarda = 1500;

const Caso kCasos[] = {
    {"the first client refused", Caso::Clientes, "TB_CLIENTE", "NEW.ID_CLIENTE = 1"},
    {"client 517 refused", Caso::Clientes, "TB_CLIENTE", "NEW.ID_CLIENTE = 517"},
    {"the last client refused", Caso::Clientes, "TB_CLIENTE",
     "NEW.ID_CLIENTE = " + std::to_string(TGerador::kClientes)},
    {"the second bar code of product 113 refused", Caso::Produtos, "TB_PRODUTO_EAN",
     "NEW.EAN = '" + TGerador::EAN(113, 1) + "'"},
    {"back-office product 700 refused", Caso::Retaguarda, "TB_PRODUTO", "NEW.ID_PRODUTO = 700"},
    {"killed in the middle of the client file", Caso::Clientes, nullptr, ""},
    {"killed in the middle of the product file", Caso::Produtos, nullptr, ""},
    {"killed in the middle of the back-office copy", Caso::Retaguarda, nullptr, ""},
};

// The state each case must end in, worked out from the input alone: the records before the
// refused one written (a client or product file stops at the refused statement and stays for the
// next cycle; the back-office copy stops there too, its products before it written and marked),
// or, after a kill and the next cycle, every record of the source.
std::string Esperado(const Caso& k) {
  const bool morto = k.tabela == nullptr;
  std::vector<std::string> clientes, produtos, eans, enviar, marcados;
  switch (k.entrada) {
    case Caso::Clientes: {
      // The refused client's id, from the case's condition.
      const int ultimo = morto ? TGerador::kClientes : std::stoi(k.condicao.substr(k.condicao.find('=') + 1)) - 1;
      for (int i = 1; i <= ultimo; ++i)
        clientes.push_back(std::to_string(i) + "|" + TGerador::NomeCliente(i, 1) + "|" + TGerador::Limite(i, 1) +
                           "|CIDADE V1|" + Formatar("%011d", i));
      if (!morto) enviar.push_back("tb_clientes.xml");
      break;
    }
    case Caso::Produtos: {
      // Refused: the second bar code of product 113; the product and its first bar code stay.
      const int ultimo = morto ? TGerador::kProdutos : 113;
      for (int i = 1; i <= ultimo; ++i) {
        produtos.push_back(std::to_string(i) + "|" + TGerador::NomeProduto(i, 1) + "|" + TGerador::Preco(i, 1));
        for (int e = 0; e < TGerador::kEANsPorProduto; ++e)
          if (morto || i < ultimo || e == 0)
            eans.push_back(std::to_string(i) + "|" + TGerador::EAN(i, e) + "|" + std::to_string(1 + e));
      }
      if (!morto) enviar.push_back("tb_produtos.xml");
      break;
    }
    case Caso::Retaguarda: {
      // Refused: product 700. The back office's products carry no price (read as 0) and one bar
      // code each, multiplier 1.
      const int ultimo = morto ? kProdutosRetaguarda : 699;
      for (int i = 1; i <= ultimo; ++i) {
        produtos.push_back(std::to_string(i) + "|PRODUTO " + std::to_string(i) + "|0.00");
        eans.push_back(std::to_string(i) + "|789" + Formatar("%010d", i) + "|1");
        marcados.push_back(std::to_string(i));
      }
      break;
    }
  }
  // The same form as Estado's, with the rows in the same order (bar codes by product, then EAN).
  std::sort(eans.begin(), eans.end(), [](const std::string& a, const std::string& b) {
    const long long pa = std::stoll(a), pb = std::stoll(b);
    return pa != pb ? pa < pb : a < b;
  });
  std::string r;
  auto juntar = [&](const char* titulo, const std::vector<std::string>& linhas) {
    r += std::string(titulo) + " (" + std::to_string(linhas.size()) + "):\n";
    for (const std::string& l : linhas) r += "  " + l + "\n";
  };
  juntar("TB_CLIENTE", clientes);
  juntar("TB_PRODUTO", produtos);
  juntar("TB_PRODUTO_EAN", eans);
  juntar("ENVIAR", enviar);
  if (k.entrada == Caso::Retaguarda) juntar("marcados", marcados);
  return r;
}

// One case in one mode: the state after the cycle that met the refusal, or after the cycle that
// followed the kill. Checks on the way what must hold in each mode by itself.
std::string Rodar(const Caso& k, bool em_grupo) {
  SCOPED_TRACE(em_grupo ? "grouped" : "one by one");
  std::optional<teste::BancoTeste> retaguarda;
  TCenario c(0);
  c.em_grupo = em_grupo;
  if (k.entrada == Caso::Retaguarda) {
    retaguarda.emplace(false, db::CharSet::ISO8859_1);
    EncherRetaguarda(*retaguarda, kProdutosRetaguarda);
    c.Configurar(retaguarda->Caminho());
  } else {
    c.Configurar();
    Escrever(c.Enviar() + (k.entrada == Caso::Clientes ? "tb_clientes.xml" : "tb_produtos.xml"),
             k.entrada == Caso::Clientes ? TGerador::ArquivoClientes(1) : TGerador::ArquivoProdutos(1));
  }
  const std::string tabela = k.entrada == Caso::Clientes ? "TB_CLIENTE" : "TB_PRODUTO";
  const std::string chave = k.entrada == Caso::Clientes ? "ID_CLIENTE" : "ID_PRODUTO";
  teste::BancoTeste* r = retaguarda ? &*retaguarda : nullptr;

  if (k.tabela != nullptr) {
    c.Sql("CREATE EXCEPTION E_RECUSADO 'registro recusado pelo teste'");
    c.Sql(std::string("CREATE TRIGGER TR_RECUSA FOR ") + k.tabela + " BEFORE INSERT OR UPDATE AS BEGIN IF (" +
          k.condicao + ") THEN EXCEPTION E_RECUSADO; END");
    c.Ciclo();
    const std::string log = c.Log();
    EXPECT_NE(log.find("REGISTRO RECUSADO PELO TESTE"), std::string::npos) << c.Saida() << log;
    return Estado(c, r);
  }

  c.Retardar(tabela);
  const pid_t pid = c.Lancar();
  const bool no_meio = EsperarDurante(pid, [&] { return c.Numero("SELECT COUNT(*) FROM " + tabela) > 0; });
  ::kill(pid, SIGKILL);
  TCenario::Aguardar(pid);
  EXPECT_TRUE(no_meio) << "the process ended before any row was written\n" << c.Log();
  // What a killed process left is the start of the source, in its order, and nothing else.
  const std::vector<int64_t> ids = Ids(c, tabela, chave);
  const int total = k.entrada == Caso::Clientes   ? TGerador::kClientes
                    : k.entrada == Caso::Produtos ? TGerador::kProdutos
                                                  : kProdutosRetaguarda;
  EXPECT_LT(ids.size(), static_cast<size_t>(total)) << "killed after the last row";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] != static_cast<int64_t>(i) + 1) {
      ADD_FAILURE() << "row " << i << " holds key " << ids[i] << ": not the start of the source";
      break;
    }
  }
  if (r) {
    // Nothing marked in the back office that is not written at the point of sale.
    const std::set<int64_t> gravados(ids.begin(), ids.end());
    for (db::Consulta q = r->Conexao().Consultar("SELECT PROD_IDPRODUTO FROM TBPRODUTO WHERE PROD_SINCRONIZADO = 'S'");
         !q.Eof(); q.Proximo())
      EXPECT_EQ(gravados.count(q.Inteiro("PROD_IDPRODUTO")), 1u) << "marked, not written";
  }
  EXPECT_EQ(c.Ciclo(), 0) << c.Saida() << c.Log();
  EXPECT_EQ(Ids(c, tabela, chave).size(), static_cast<size_t>(total));
  return Estado(c, r);
}

TEST(ModosGravacao, BothModesLeaveTheSameTablesAfterARefusedRecordOrAKill) {
  for (const Caso& k : kCasos) {
    SCOPED_TRACE(k.nome);
    const std::string em_grupo = Rodar(k, true);
    const std::string por_comando = Rodar(k, false);
    const std::string esperado = Esperado(k);
    EXPECT_EQ(em_grupo, esperado) << "grouped";
    EXPECT_EQ(por_comando, esperado) << "one by one";
    EXPECT_EQ(em_grupo, por_comando);
  }
}

}  // namespace
