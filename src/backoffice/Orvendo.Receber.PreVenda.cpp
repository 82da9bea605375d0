#include "backoffice/Orvendo.Receber.PreVenda.h"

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
  const char* itens;       // the items of document :ID
  const char* versao;      // the version of document :ID as the step read it (see PassoOrvendo::Versao)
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
    "select * from TB_COMANDA_ITENS where ID_COMANDA = :ID",
    "SELECT RDB$RECORD_VERSION AS VERSAO FROM TB_COMANDA WHERE id_comanda = :ID",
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
    "select * from VW_VENDAITEM where VENI_IDVENDA = :ID",
    "SELECT RDB$RECORD_VERSION AS VERSAO FROM TBVENDA WHERE VEN_IDVENDA = :ID",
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

void Importar(db::Conexao& conexao, db::Conexao& orvendo, const Origem& o) {
  // Every document and its items read from one snapshot of the back office.
  const db::Leitura leitura(orvendo);
  db::Comando documentos = orvendo.Preparar(o.documentos);
  db::Comando itens = orvendo.Preparar(o.itens);
  db::Comando versao = orvendo.Preparar(o.versao);
  db::Comando marcar = orvendo.Preparar(o.marcar);
  db::Comando prevenda = conexao.Preparar(kSqlPreVenda);
  db::Comando item = conexao.Preparar(kSqlItem);
  PassoOrvendo::TDocumentoPdv documento(conexao, "TB_PREVENDA", "TB_PREVENDA_ITEM", "ID_PREVENDA");
  for (db::Consulta q = documentos.Abrir(); !q.Eof(); q.Proximo()) {
    const int64_t n = q.Inteiro(o.numero);
    const std::string registro = std::string(o.nome) + " " + std::to_string(n);
    prevenda.LimparParametros();
    prevenda.Inteiro("ID_PREVENDA", n);
    prevenda.Texto("SITUACAO", "A");
    prevenda.Real("VL_DESCONTO", 0.0);
    prevenda.Real("VL_ACRESCIMO", 0.0);
    prevenda.Data("DT_CADASTRO", DataHora::Agora());
    prevenda.Inteiro("ID_VENDEDOR", q.Inteiro(o.vendedor));
    prevenda.Nulo("ID_CLIENTE");

    // A failure names the document, and the item, it came with.
    std::string contexto = registro + ": ";
    std::optional<std::string> situacao;
    try {
      db::Transacao transacao(conexao);
      situacao = documento.Situacao(n);
      // Billed or cancelled at the point of sale: what the cashier did stays.
      if (!PassoOrvendo::TDocumentoPdv::Fechado(situacao)) {
        prevenda.Executar();
        itens.Inteiro("ID", n);
        int64_t numero = 0;
        for (db::Consulta i = itens.Abrir(); !i.Eof(); i.Proximo()) {
          const int64_t produto = i.Inteiro(o.produto);
          contexto = registro + ", item " + std::to_string(++numero) + " (produto " + std::to_string(produto) + "): ";
          item.LimparParametros();
          item.Inteiro("ID_PREVENDA", n);
          item.Inteiro("ID_ITEM", numero);
          item.Inteiro("ID_PRODUTO", produto);
          item.Real("QUANTIDADE", i.Real(o.quantidade));
          item.Real("VL_DESCONTO", i.Real(o.desconto));
          item.Real("VL_ACRESCIMO", 0.0);
          item.Texto("CANCELADO", i.Texto(o.cancelado));
          item.Executar();
        }
        contexto = registro + ": ";
        if (situacao) documento.RemoverItensAlem(n, numero);
      }
      transacao.Confirmar();
    } catch (...) {
      PassoOrvendo::Relancar(std::current_exception(), contexto);
    }
    if (PassoOrvendo::TDocumentoPdv::Fechado(situacao))
      PassoOrvendo::Registrar(PassoOrvendo::ComNumero("Pré-Venda N. ", n) +
                              " já fechada ou cancelada no PDV (SITUACAO " + *situacao + "): mantida como está");
    else
      PassoOrvendo::Registrar(PassoOrvendo::ComNumero("Cadastrada Pré-Venda N. ", n));
    try {
      versao.Inteiro("ID", n);
      marcar.Inteiro("ID", n);
      marcar.Definir("VERSAO", PassoOrvendo::Versao(versao));
      marcar.Executar();
    } catch (...) {
      PassoOrvendo::FalhaDaMarca(std::current_exception(), registro);
    }
  }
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
