#include "backoffice/Orvendo.Receber.PreVenda.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "backoffice/PassoOrvendo.h"
#include "base/DataHora.h"

namespace Orvendo::Receber::PreVenda {

namespace {

// Where one kind of back-office document comes from and how it is marked. Column names are
// matched without regard to case.
struct Origem {
  const char* nome;        // the document as the log names it ("comanda 5")
  const char* documentos;  // the selection of the documents to take
  const char* itens;       // the items of many documents ({PAIS}: see db::Subconsulta)
  const char* item_pai;    // the items' column of their document, and its condition
  const char* versao;      // the versions of many documents as the step read them (see PassoOrvendo::Versao)
  const char* versao_pai;  // the versions' column of their document
  const char* marcar;      // the mark of document :ID, of that version
  const char* numero;      // the document's number
  const char* vendedor;
  const char* produto;  // item columns
  const char* quantidade;
  const char* desconto;
  const char* cancelado;
};

const Origem kComandas = {
    "comanda",
    "select * from TB_COMANDA where situacao='F' and sincronizado='N'",
    "select * from TB_COMANDA_ITENS where {PAIS}",
    "ID_COMANDA",
    "SELECT id_comanda, RDB$RECORD_VERSION AS VERSAO FROM TB_COMANDA WHERE {PAIS}",
    "id_comanda",
    "UPDATE TB_COMANDA SET SINCRONIZADO='S' WHERE id_comanda = :ID AND RDB$RECORD_VERSION = :VERSAO",
    "id_comanda",
    "ID_VENDEDOR",
    "id_produto",
    "quantidade",
    "vlr_desconto",
    "cancelado"};

const Origem kVendas = {
    "venda",
    "select * from vw_venda where ven_situacao='F' and ven_sincronizado='N'",
    "select * from VW_VENDAITEM where {PAIS}",
    "VENI_IDVENDA",
    "SELECT VEN_IDVENDA, RDB$RECORD_VERSION AS VERSAO FROM TBVENDA WHERE {PAIS}",
    "VEN_IDVENDA",
    "UPDATE TBVENDA SET VEN_SINCRONIZADO='S' WHERE VEN_IDVENDA = :ID AND RDB$RECORD_VERSION = :VERSAO",
    "VEN_IDVENDA",
    "VEN_IDUSUARIO",
    "VENI_IDPRODUTO",
    "VENI_QUANTIDADE",
    "VENI_VLRDESCONTO",
    "VENI_CANCELADO"};

const char* const kSqlPreVenda =
    "UPDATE OR INSERT INTO TB_PREVENDA (ID_PREVENDA, SITUACAO, VL_DESCONTO, VL_ACRESCIMO, DT_CADASTRO, ID_VENDEDOR, "
    "ID_CLIENTE) VALUES (:ID_PREVENDA, :SITUACAO, :VL_DESCONTO, :VL_ACRESCIMO, :DT_CADASTRO, :ID_VENDEDOR, "
    ":ID_CLIENTE)";
const char* const kSqlItem =
    "UPDATE OR INSERT INTO TB_PREVENDA_ITEM (ID_PREVENDA, ID_ITEM, ID_PRODUTO, QUANTIDADE, VL_DESCONTO, VL_ACRESCIMO, "
    "CANCELADO) VALUES (:ID_PREVENDA, :ID_ITEM, :ID_PRODUTO, :QUANTIDADE, :VL_DESCONTO, :VL_ACRESCIMO, :CANCELADO)";

// The documents and their items of kPorLeitura documents are read in one selection each.
constexpr size_t kPorLeitura = 64;

void Importar(db::Conexao& conexao, db::Conexao& orvendo, const Origem& o) {
  // Every document and its items read from one snapshot of the back office.
  const db::Leitura leitura(orvendo);
  db::Comando documentos = orvendo.Preparar(o.documentos);
  db::Subconsulta itens(orvendo, o.itens, std::string(o.item_pai) + " = :ID", kPorLeitura);
  db::Subconsulta versoes(orvendo, o.versao, std::string(o.versao_pai) + " = :ID", kPorLeitura);
  db::Preparado marcar(orvendo, o.marcar);
  db::Preparado prevenda(conexao, kSqlPreVenda), item(conexao, kSqlItem);
  PassoOrvendo::TDocumentoPdv documento(conexao, "TB_PREVENDA", "TB_PREVENDA_ITEM", "ID_PREVENDA");
  // The marks of the documents written, run once per slice, and before a failure rises.
  PassoOrvendo::TMarcas marcas(orvendo, marcar);
  auto gravar = [&](const db::Linha& q, const std::vector<db::Valor>& chave) {
    const int64_t n = q.Inteiro(o.numero);
    const std::string registro = std::string(o.nome) + " " + std::to_string(n);
    // A failure names the document, and the item, it came with.
    std::string contexto = registro + ": ";
    std::optional<std::string> situacao;
    {
      db::Transacao transacao(conexao);
      PassoOrvendo::ComContexto(contexto, [&] { situacao = documento.Situacao(n); });
      // Billed or cancelled at the point of sale: what the cashier did stays.
      if (!PassoOrvendo::TDocumentoPdv::Fechado(situacao)) {
        // The header, the items and the removal of items left from an earlier version, many per
        // round trip, in the document's transaction; a refused write carries its context.
        // The statements are prepared before the queue takes the connection.
        const std::vector<db::LinhaCopiada>& linhas_itens = itens.De(chave);
        db::Comando* remover = nullptr;
        PassoOrvendo::ComContexto(contexto, [&] {
          *prevenda;
          if (!linhas_itens.empty()) *item;
          if (situacao) remover = &documento.RemoverItensAlem(n, static_cast<int64_t>(linhas_itens.size()));
        });
        db::Fila escritas(db::Grupo{SIZE_MAX, std::chrono::hours(24)});
        escritas.Produzir([&] {
          PassoOrvendo::ComContexto(contexto, [&] {
            prevenda->LimparParametros();
            prevenda->Inteiro("ID_PREVENDA", n);
            prevenda->Texto("SITUACAO", "A");
            prevenda->Real("VL_DESCONTO", 0.0);
            prevenda->Real("VL_ACRESCIMO", 0.0);
            prevenda->Data("DT_CADASTRO", DataHora::Agora());
            prevenda->Inteiro("ID_VENDEDOR", q.Inteiro(o.vendedor));
            prevenda->Nulo("ID_CLIENTE");
          });
          escritas.Executar(*prevenda, contexto);
          int64_t numero = 0;
          for (const db::LinhaCopiada& i : linhas_itens) {
            PassoOrvendo::ComContexto(contexto, [&] {
              const int64_t produto = i.Inteiro(o.produto);
              contexto =
                  registro + ", item " + std::to_string(++numero) + " (produto " + std::to_string(produto) + "): ";
            });
            PassoOrvendo::ComContexto(contexto, [&] {
              item->LimparParametros();
              item->Inteiro("ID_PREVENDA", n);
              item->Inteiro("ID_ITEM", numero);
              item->Inteiro("ID_PRODUTO", i.Inteiro(o.produto));
              item->Real("QUANTIDADE", i.Real(o.quantidade));
              item->Real("VL_DESCONTO", i.Real(o.desconto));
              item->Real("VL_ACRESCIMO", 0.0);
              item->Texto("CANCELADO", i.Texto(o.cancelado));
            });
            escritas.Executar(*item, contexto);
          }
          contexto = registro + ": ";
          if (remover) escritas.Executar(*remover, contexto);
        });
      }
      PassoOrvendo::ComContexto(contexto, [&] { transacao.Confirmar(); });
    }
    if (PassoOrvendo::TDocumentoPdv::Fechado(situacao))
      PassoOrvendo::Registrar(PassoOrvendo::ComNumero("Pré-Venda N. ", n) +
                              " já fechada ou cancelada no PDV (SITUACAO " + *situacao + "): mantida como está");
    else
      PassoOrvendo::Registrar(PassoOrvendo::ComNumero("Cadastrada Pré-Venda N. ", n));
    marcas.Acrescentar({{"ID", n}, {"VERSAO", PassoOrvendo::Versao(versoes, chave)}}, registro);
  };
  PassoOrvendo::PorFatias(documentos, o.numero, kPorLeitura, {&itens, &versoes}, gravar, marcas);
}

// Runs the step; its failure rises with the name both pre-sale steps report under.
void Passo(db::Conexao& conexao, db::Conexao& orvendo, const Origem& o) {
  try {
    Importar(conexao, orvendo, o);
  } catch (...) {
    PassoOrvendo::Relancar(std::current_exception(), "ERRO \"AtualizarTabelaPreVenda\": ");
  }
}

}  // namespace

void AtualizarTabelaPreVendaComandas(db::Conexao& conexao, db::Conexao& orvendo) { Passo(conexao, orvendo, kComandas); }

void AtualizarTabelaPreVendaVendas(db::Conexao& conexao, db::Conexao& orvendo) { Passo(conexao, orvendo, kVendas); }

}  // namespace Orvendo::Receber::PreVenda
