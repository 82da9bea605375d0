#include "backoffice/Orvendo.Receber.PreVenda.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "backoffice/PassoOrvendo.h"
#include "base/DataHora.h"

namespace Orvendo::Receber::PreVenda {

namespace {

// Where one kind of back-office document comes from and how it is marked. Column names are
// matched without regard to case. The document's number is bound, and the server compares it as
// the number itself (see PassoOrvendo::CondicaoDoNumero): an item view that gives it as text
// ('007', or CHAR '9' with blanks) has its items found, as the number written into the statement
// would find them.
struct Origem {
  const char* nome;        // the document as the log names it ("comanda 5")
  const char* documentos;  // the selection of the documents to take
  const char* itens;       // the items' source
  const char* item_pai;    // the items' column of their document
  const char* tabela;      // the table the mark changes, in the version the step read
  const char* chave;       // its number column
  const char* ajuste;      // what the mark sets
  const char* numero;      // the document's number
  const char* vendedor;
  const char* produto;  // item columns
  const char* quantidade;
  const char* desconto;
  const char* cancelado;
};

const Origem kComandas = {"comanda",
                          "select * from TB_COMANDA where situacao='F' and sincronizado='N'",
                          "TB_COMANDA_ITENS",
                          "ID_COMANDA",
                          "TB_COMANDA",
                          "id_comanda",
                          "SINCRONIZADO='S'",
                          "id_comanda",
                          "ID_VENDEDOR",
                          "id_produto",
                          "quantidade",
                          "vlr_desconto",
                          "cancelado"};

const Origem kVendas = {"venda",
                        "select * from vw_venda where ven_situacao='F' and ven_sincronizado='N'",
                        "VW_VENDAITEM",
                        "VENI_IDVENDA",
                        "TBVENDA",
                        "VEN_IDVENDA",
                        "VEN_SINCRONIZADO='S'",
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
  db::Subconsulta itens(orvendo, std::string("select ") + o.itens + ".* from " + o.itens + " where {PAIS}",
                        PassoOrvendo::CondicaoDoNumero(o.item_pai), kPorLeitura);
  // The mark changes the document only as the step read it, with the items it read (see
  // PassoOrvendo::TMarcacao).
  PassoOrvendo::TMarcacao marcacao(orvendo, o.tabela, o.chave, o.ajuste, {{o.itens, o.item_pai, {}}}, kPorLeitura);
  db::Preparado prevenda(conexao, kSqlPreVenda), item(conexao, kSqlItem);
  PassoOrvendo::TDocumentoPdv documento(conexao, "TB_PREVENDA", "TB_PREVENDA_ITEM", "ID_PREVENDA", "A");
  // The marks of the documents written, run once per slice, and before a failure rises.
  PassoOrvendo::TMarcas marcas(orvendo, marcacao);
  auto gravar = [&](const db::Linha& q, const std::vector<db::Valor>& chave) {
    const int64_t n = q.Inteiro(o.numero);
    const std::string registro = std::string(o.nome) + " " + std::to_string(n);
    // A failure names the document, and the item, it came with.
    std::string contexto = registro + ": ";
    PassoOrvendo::TDocumentoPdv::TSituacao situacao;
    {
      db::Transacao transacao(conexao);
      PassoOrvendo::ComContexto(contexto, [&] { situacao = documento.Situacao(n); });
      // Open at the point of sale, or not there: written. In any other state it is the cashier's,
      // and stays as it is.
      if (situacao.Gravar()) {
        // The header, the items and the removal of items left from an earlier version, many per
        // round trip, in the document's transaction; a refused write carries its context.
        // The statements are prepared before the queue takes the connection.
        const std::vector<db::LinhaCopiada>& linhas_itens = itens.De(chave);
        db::Comando* remover = nullptr;
        PassoOrvendo::ComContexto(contexto, [&] {
          *prevenda;
          if (!linhas_itens.empty()) *item;
          if (situacao.existe) remover = &documento.RemoverItensAlem(n, static_cast<int64_t>(linhas_itens.size()));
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
    if (!situacao.Gravar())
      PassoOrvendo::Registrar(PassoOrvendo::ComNumero("Pré-Venda N. ", n) + " não está aberta no PDV (SITUACAO " +
                              situacao.texto + "): mantida como está");
    else
      PassoOrvendo::Registrar(PassoOrvendo::ComNumero("Cadastrada Pré-Venda N. ", n));
    marcas.Acrescentar(marcacao.Parametros(chave), registro);
  };
  PassoOrvendo::PorFatias(documentos, o.numero, kPorLeitura, {&itens}, marcacao, gravar, marcas);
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
