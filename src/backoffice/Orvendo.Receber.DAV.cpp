#include "backoffice/Orvendo.Receber.DAV.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "backoffice/PassoOrvendo.h"
#include "base/DataHora.h"
#include "service/FuncoesXML.h"
#include "base/uTexto.h"
#include "base/uUtilTexto.h"

namespace Orvendo::Receber::DAV {

namespace {

const char* const kSqlPedidos = "select * from vw_pedido where situacao='F' and sincronizado='N'";
// The items and versions of kPorLeitura orders are read in one selection each. The order's
// number is bound, and the server compares it as the number itself (see
// PassoOrvendo::CondicaoDoNumero): an item view that gives it as text ('007') has its items found.
constexpr size_t kPorLeitura = 64;
const char* const kSqlItens = "select vw_pedidoitem.* from vw_pedidoitem where {PAIS}";
// The mark changes the order only as the step read it, with the items it read (see
// PassoOrvendo::TMarcacao).
const std::vector<PassoOrvendo::TFilhos> kFilhos = {{"vw_pedidoitem", "id_pedido", {}}};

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
void LigarItem(db::Comando& cmd, const db::Linha& q, int64_t n, int64_t numero, DataHora::TDateTime data) {
  // The tax type as two characters, cut or padded with blanks.
  const std::string tipo = uUtilTexto::CompletarDireita(q.Texto("IMPOSTO_TIPO"), 2, U' ');
  const double aliquota = FuncoesXML::AliquotaConta(tipo) ? q.Real("IMPOSTO_ALIQUOTA") : 0.0;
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
    db::Subconsulta itens(orvendo, kSqlItens, PassoOrvendo::CondicaoDoNumero("id_pedido"), kPorLeitura);
    PassoOrvendo::TMarcacao marcacao(orvendo, "TB_PEDIDO", "ID_PEDIDO", "SINCRONIZADO='S'", kFilhos, kPorLeitura);
    db::Preparado dav(conexao, kSqlDav), item(conexao, kSqlItem);
    PassoOrvendo::TDocumentoPdv documento(conexao, "TB_DAV", "TB_DAV_ITEM", "ID_DAV", "L");
    // The marks of the orders written, run once per slice, and before a failure rises.
    PassoOrvendo::TMarcas marcas(orvendo, marcacao);
    auto gravar = [&](const db::Linha& q, const std::vector<db::Valor>& chave) {
      const int64_t n = q.Inteiro("ID_PEDIDO");
      const DataHora::TDateTime data = FuncoesXML::CampoParaData(q.Campo("DT_CADASTRO"));
      // The product of the item being written, for the message of a failure; 0 until the first
      // item is read. The order, and the item, named after it.
      auto contexto = [n](int64_t produto, const std::string& registro) {
        return "Erro ao integrar item do DAV - produto \"" + std::to_string(produto) + "\" : " + registro + ": ";
      };
      std::string falha_contexto = contexto(0, "pedido " + std::to_string(n));
      PassoOrvendo::TDocumentoPdv::TSituacao situacao;
      {
        db::Transacao transacao(conexao);
        PassoOrvendo::ComContexto(falha_contexto, [&] { situacao = documento.Situacao(n); });
        // Open at the point of sale, or not there: written. In any other state it is the
        // cashier's, and stays as it is.
        if (situacao.Gravar()) {
          // The header, the items and the removal of items left from an earlier version, many
          // per round trip, in the document's transaction; a refused write carries its context.
          // The statements are prepared before the queue takes the connection.
          const std::vector<db::LinhaCopiada>& linhas_itens = itens.De(chave);
          db::Comando* remover = nullptr;
          PassoOrvendo::ComContexto(falha_contexto, [&] {
            *dav;
            if (!linhas_itens.empty()) *item;
            if (situacao.existe) remover = &documento.RemoverItensAlem(n, static_cast<int64_t>(linhas_itens.size()));
          });
          db::Fila escritas(db::Grupo{SIZE_MAX, std::chrono::hours(24)});
          escritas.Produzir([&] {
            PassoOrvendo::ComContexto(falha_contexto, [&] {
              dav->LimparParametros();
              dav->Inteiro("ID_DAV", n);
              dav->Texto("SITUACAO", "L");
              dav->Texto("IMPRESSO", "N");
              dav->Real("VL_DESCONTO", 0.0);
              dav->Real("VL_ACRESCIMO", 0.0);
              dav->Data("DT_CADASTRO", data);
              dav->Inteiro("ID_CLIENTE", q.Inteiro("ID_CLIENTE"));
              dav->Inteiro("ID_VENDEDOR", q.Inteiro("ID_USUARIO"));
              dav->Real("VL_TOTAL", q.Real("VL_PEDIDO"));
              dav->Nulo("OBSERVACOES");
            });
            escritas.Executar(*dav, falha_contexto);
            int64_t numero = 0;
            for (const db::LinhaCopiada& i : linhas_itens) {
              PassoOrvendo::ComContexto(falha_contexto, [&] {
                const int64_t produto = i.Inteiro("ID_PRODUTO");
                falha_contexto =
                    contexto(produto, "pedido " + std::to_string(n) + ", item " + std::to_string(numero + 1));
              });
              PassoOrvendo::ComContexto(falha_contexto, [&] { LigarItem(*item, i, n, ++numero, data); });
              escritas.Executar(*item, falha_contexto);
            }
            falha_contexto = contexto(0, "pedido " + std::to_string(n));
            if (remover) escritas.Executar(*remover, falha_contexto);
          });
        }
        PassoOrvendo::ComContexto(falha_contexto, [&] { transacao.Confirmar(); });
      }
      if (!situacao.Gravar())
        PassoOrvendo::Registrar(PassoOrvendo::ComNumero("DAV N. ", n) + " não está aberto no PDV (SITUACAO " +
                                situacao.texto + "): mantido como está");
      else
        PassoOrvendo::Registrar(PassoOrvendo::ComNumero("Cadastrado DAV N. ", n));
      marcas.Acrescentar(marcacao.Parametros(chave), "pedido " + std::to_string(n));
    };
    PassoOrvendo::PorFatias(pedidos, "ID_PEDIDO", kPorLeitura, {&itens}, marcacao, gravar, marcas);
  });
}

}  // namespace Orvendo::Receber::DAV
