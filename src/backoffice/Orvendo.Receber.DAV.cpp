#include "backoffice/Orvendo.Receber.DAV.h"

#include <exception>
#include <optional>
#include <string>

#include "backoffice/PassoOrvendo.h"
#include "base/DataHora.h"
#include "service/FuncoesXML.h"
#include "base/uTexto.h"
#include "base/uUtilTexto.h"

namespace Orvendo::Receber::DAV {

namespace {

const char* const kSqlPedidos = "select * from vw_pedido where situacao='F' and sincronizado='N'";
const char* const kSqlItens = "select * from vw_pedidoitem where id_pedido = :ID";
// The mark changes the order only as the step read it (see PassoOrvendo::Versao).
const char* const kSqlVersao = "SELECT RDB$RECORD_VERSION AS VERSAO FROM TB_PEDIDO WHERE ID_PEDIDO = :ID";
const char* const kSqlMarcar =
    "UPDATE TB_PEDIDO SET SINCRONIZADO='S' WHERE ID_PEDIDO = :ID AND RDB$RECORD_VERSION = :VERSAO";

const char* const kSqlDav =
    "UPDATE OR INSERT INTO TB_DAV (ID_DAV, SITUACAO, IMPRESSO, VL_DESCONTO, VL_ACRESCIMO, DT_CADASTRO, ID_CLIENTE, "
    "ID_VENDEDOR, VL_TOTAL, OBSERVACOES) VALUES (:ID_DAV, :SITUACAO, :IMPRESSO, :VL_DESCONTO, :VL_ACRESCIMO, "
    ":DT_CADASTRO, :ID_CLIENTE, :ID_VENDEDOR, :VL_TOTAL, :OBSERVACOES)";
const char* const kSqlItem =
    "UPDATE OR INSERT INTO TB_DAV_ITEM (ID_DAV, ID_ITEM, ID_PRODUTO, DT_INCLUSAO, QUANTIDADE, UNIDADE, VL_UNITARIO, "
    "VL_DESCONTO, VL_ACRESCIMO, ALIQUOTA_INDICE, ALIQUOTA_TIPO, ALIQUOTA_VALOR, CANCELADO) VALUES (:ID_DAV, "
    ":ID_ITEM, :ID_PRODUTO, :DT_INCLUSAO, :QUANTIDADE, :UNIDADE, :VL_UNITARIO, :VL_DESCONTO, :VL_ACRESCIMO, "
    ":ALIQUOTA_INDICE, :ALIQUOTA_TIPO, :ALIQUOTA_VALOR, :CANCELADO)";

// Binds item `numero` of DAV `n`, from the item row of `q`.
void LigarItem(db::Comando& cmd, const db::Consulta& q, int64_t n, int64_t numero, DataHora::TDateTime data) {
  // The tax type as two characters, cut or padded with blanks; its rate counts only for the
  // taxed types T and S.
  const std::string tipo = uUtilTexto::CompletarDireita(q.Texto("IMPOSTO_TIPO"), 2, U' ');
  const std::string tipo_aparado = uTexto::Aparar(tipo);
  const double aliquota = (tipo_aparado == "T" || tipo_aparado == "S") ? q.Real("IMPOSTO_ALIQUOTA") : 0.0;
  cmd.LimparParametros();
  cmd.Inteiro("ID_DAV", n);
  cmd.Inteiro("ID_ITEM", numero);
  cmd.Inteiro("ID_PRODUTO", q.Inteiro("ID_PRODUTO"));
  cmd.Data("DT_INCLUSAO", data);
  cmd.Real("QUANTIDADE", q.Real("QT_PEDIDA"));
  cmd.Texto("UNIDADE", q.Texto("ID_UNIDADE"));
  cmd.Real("VL_UNITARIO", q.Real("VL_UNITARIO"));
  cmd.Real("VL_DESCONTO", q.Real("VL_DESCONTO"));
  cmd.Real("VL_ACRESCIMO", 0.0);
  cmd.Inteiro("ALIQUOTA_INDICE", 0);
  cmd.Texto("ALIQUOTA_TIPO", FuncoesXML::TipoAliquota(tipo));
  cmd.Real("ALIQUOTA_VALOR", aliquota);
  cmd.Texto("CANCELADO", q.Texto("CANCELADO"));
}

}  // namespace

void AtualizarTabelaDav(db::Conexao& conexao, db::Conexao& orvendo) noexcept {
  PassoOrvendo::Executar("AtualizarTabelaDav", [&] {
    // Every order and its items read from one snapshot of the back office.
    const db::Leitura leitura(orvendo);
    db::Comando pedidos = orvendo.Preparar(kSqlPedidos);
    db::Comando itens = orvendo.Preparar(kSqlItens);
    db::Comando versao = orvendo.Preparar(kSqlVersao);
    db::Comando marcar = orvendo.Preparar(kSqlMarcar);
    db::Comando dav = conexao.Preparar(kSqlDav);
    db::Comando item = conexao.Preparar(kSqlItem);
    PassoOrvendo::TDocumentoPdv documento(conexao, "TB_DAV", "TB_DAV_ITEM", "ID_DAV");
    for (db::Consulta q = pedidos.Abrir(); !q.Eof(); q.Proximo()) {
      const int64_t n = q.Inteiro("ID_PEDIDO");
      const DataHora::TDateTime data = FuncoesXML::CampoParaData(q.Campo("DT_CADASTRO"));
      dav.LimparParametros();
      dav.Inteiro("ID_DAV", n);
      dav.Texto("SITUACAO", "L");
      dav.Texto("IMPRESSO", "N");
      dav.Real("VL_DESCONTO", 0.0);
      dav.Real("VL_ACRESCIMO", 0.0);
      dav.Data("DT_CADASTRO", data);
      dav.Inteiro("ID_CLIENTE", q.Inteiro("ID_CLIENTE"));
      dav.Inteiro("ID_VENDEDOR", q.Inteiro("ID_USUARIO"));
      dav.Real("VL_TOTAL", q.Real("VL_PEDIDO"));
      dav.Nulo("OBSERVACOES");
      // The product of the item being written, for the message of a failure; 0 until the first
      // item is read. The order, and the item, named after it.
      int64_t produto = 0;
      std::string registro = "pedido " + std::to_string(n);
      std::optional<std::string> situacao;
      try {
        db::Transacao transacao(conexao);
        situacao = documento.Situacao(n);
        // Billed or cancelled at the point of sale: what the cashier did stays.
        if (!PassoOrvendo::TDocumentoPdv::Fechado(situacao)) {
          dav.Executar();
          itens.Inteiro("ID", n);
          int64_t numero = 0;
          for (db::Consulta i = itens.Abrir(); !i.Eof(); i.Proximo()) {
            produto = i.Inteiro("ID_PRODUTO");
            registro = "pedido " + std::to_string(n) + ", item " + std::to_string(numero + 1);
            LigarItem(item, i, n, ++numero, data);
            item.Executar();
          }
          registro = "pedido " + std::to_string(n);
          if (situacao) documento.RemoverItensAlem(n, numero);
        }
        transacao.Confirmar();
      } catch (...) {
        PassoOrvendo::Relancar(std::current_exception(), "Erro ao integrar item do DAV - produto \"" +
                                                             std::to_string(produto) + "\" : " + registro + ": ");
      }
      if (PassoOrvendo::TDocumentoPdv::Fechado(situacao))
        PassoOrvendo::Registrar(PassoOrvendo::ComNumero("DAV N. ", n) + " já fechado ou cancelado no PDV (SITUACAO " +
                                *situacao + "): mantido como está");
      else
        PassoOrvendo::Registrar(PassoOrvendo::ComNumero("Cadastrado DAV N. ", n));
      try {
        versao.Inteiro("ID", n);
        marcar.Inteiro("ID", n);
        marcar.Definir("VERSAO", PassoOrvendo::Versao(versao));
        marcar.Executar();
      } catch (...) {
        PassoOrvendo::FalhaDaMarca(std::current_exception(), "pedido " + std::to_string(n));
      }
    }
  });
}

}  // namespace Orvendo::Receber::DAV
