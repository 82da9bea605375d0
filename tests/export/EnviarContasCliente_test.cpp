/*
 * Runs the customer account export against a test database and checks what it leaves: the files,
 * their leaf elements in order, the ENVIADO marks and the log. A closed account not yet sent is
 * written to a file named by its number in nine digits and then marked 'S', so a second run finds
 * nothing to do. The exporter and the helpers that read the results come from the base fixture;
 * each test inserts its own rows before it calls Exportar().
 */
#include "export/EnviarContasCliente.h"

#include <gtest/gtest.h>

#include "export/ExportacaoTeste.h"

namespace {

using teste::Folhas;

class EnviarContasClienteTest : public teste::ExportacaoTeste {
 protected:
  void Exportar() { EnviarContasCliente::GravarContasCliente(FExportacao); }
  // Reads the mark from the table itself, so it also answers for accounts that the export passed
  // over, such as 4713.
  std::string Enviado(int id) {
    return Valor("SELECT ENVIADO FROM TB_CONTA_CLIENTE WHERE ID_CONTACLIENTE=" + std::to_string(id));
  }
};

TEST_F(EnviarContasClienteTest, ExportsClosedAccountsElementByElementInUtf8) {
  // Without a column list the values must follow the table's column order, so a column added to
  // the table breaks this statement.
  Sql("INSERT INTO TB_CONTA_CLIENTE VALUES (4711, 12, 3, 'F', 'S', 'N', '2024-03-05 19:30:00', '2024-03-05 21:45:10', "
      "73.5, '11222333000181', 4, 88, 'BE01', 123, 45, 'BE02', 'N')");
  // The stored total, 12, differs from 0.5 * 40 = 20 on purpose of the check below: 12.00 in the
  // file shows that the column is written and not a product worked out again. The NULLs test how
  // missing numbers and texts come out.
  Sql("INSERT INTO TB_CONTA_CLIENTE_ITEM VALUES (4711, 1, 3, 100, :D, 'PR', 0.5, 40, 12, 'N', NULL, NULL, :G, NULL)",
      {{"D", std::string("Feijão tropeiro")}, {"G", std::string("João")}});
  // An item cancelled by a waiter keeps its row.
  Sql("INSERT INTO TB_CONTA_CLIENTE_ITEM VALUES (4711, 2, 3, 200, 'Refrigerante', 'UN', 2, 5, 10, 'S', 7, 9, 'Maria', "
      "'desistiu')");
  // Closed without items and without a management report.
  Sql("INSERT INTO TB_CONTA_CLIENTE (ID_CONTACLIENTE, SITUACAO, CF_COO) VALUES (4712, 'F', 124)");
  // Still open (whatever ENVIADO holds), or already sent: not exported.
  Sql("INSERT INTO TB_CONTA_CLIENTE (ID_CONTACLIENTE, SITUACAO) VALUES (4713, 'A')");
  // 4713 is kept out by its state alone and 4714 by its mark alone, so each condition of the
  // selection is tested separately.
  Sql("INSERT INTO TB_CONTA_CLIENTE (ID_CONTACLIENTE, SITUACAO, ENVIADO) VALUES (4714, 'F', 'S')");

  Exportar();

  EXPECT_EQ(Arquivos(Receber()), (std::vector<std::string>{"CC_000004711.XML", "CC_000004712.XML"}));
  EXPECT_EQ(Enviado(4711), "S");
  EXPECT_EQ(Enviado(4712), "S");
  // An open account must keep its N: marked now, it would be passed over once it is closed.
  EXPECT_EQ(Enviado(4713), "N");

  const teste::DocumentoLido conta = Documento("CC_000004711.XML");
  EXPECT_EQ(conta.declaracao, "<?xml version=\"1.0\"?>");  // no encoding: UTF-8
  // The leaves are compared as a sequence, so order and repetition both count: the second item
  // repeats the paths of the first and begins where IdGarcom returns. Quantities have three places
  // (0.5 becomes 0.500) and money two (40 becomes 40.00). A NULL number is written as 0 and a NULL
  // text as an empty element, so no element drops out of an item.
  const Folhas esperado = {
      {"ContaCliente/IdConta", "4711"},
      {"ContaCliente/Mesa", "12"},
      {"ContaCliente/IdGarcom", "3"},
      {"ContaCliente/Situacao", "F"},
      {"ContaCliente/PediuConta", "S"},
      {"ContaCliente/MesaSuja", "N"},
      {"ContaCliente/DtHrAbertua", "05/03/2024 19:30:00"},
      {"ContaCliente/DtHrFechamento", "05/03/2024 21:45:10"},
      {"ContaCliente/ValorTotal", "73.50"},
      {"ContaCliente/CNPJ", "11222333000181"},
      {"ContaCliente/QuantidadePessoas", "4"},
      {"ContaCliente/RelatorioGerencial/COO", "88"},
      {"ContaCliente/RelatorioGerencial/EcfNumeroSerie", "BE01"},
      {"ContaCliente/CupomFiscal/COO", "123"},
      {"ContaCliente/CupomFiscal/CCF", "45"},
      {"ContaCliente/CupomFiscal/EcfNumeroSerie", "BE02"},
      {"ContaCliente/Itens/Item/IdGarcom", "3"},
      {"ContaCliente/Itens/Item/IdProduto", "100"},
      {"ContaCliente/Itens/Item/DescricaoProduto", "Feij\xC3\xA3o tropeiro"},  // two bytes per letter
      {"ContaCliente/Itens/Item/Unidade", "PR"},
      {"ContaCliente/Itens/Item/Quantidade", "0.500"},
      {"ContaCliente/Itens/Item/ValorUnitario", "40.00"},
      {"ContaCliente/Itens/Item/ValorTotal", "12.00"},
      {"ContaCliente/Itens/Item/Cancelado", "N"},
      {"ContaCliente/Itens/Item/IdGarcomCancela", "0"},
      {"ContaCliente/Itens/Item/MesaOrigem", "0"},
      {"ContaCliente/Itens/Item/GarcomNome", "Jo\xC3\xA3o"},
      {"ContaCliente/Itens/Item/Observacao", ""},
      {"ContaCliente/Itens/Item/IdGarcom", "3"},
      {"ContaCliente/Itens/Item/IdProduto", "200"},
      {"ContaCliente/Itens/Item/DescricaoProduto", "Refrigerante"},
      {"ContaCliente/Itens/Item/Unidade", "UN"},
      {"ContaCliente/Itens/Item/Quantidade", "2.000"},
      {"ContaCliente/Itens/Item/ValorUnitario", "5.00"},
      {"ContaCliente/Itens/Item/ValorTotal", "10.00"},
      {"ContaCliente/Itens/Item/Cancelado", "S"},
      {"ContaCliente/Itens/Item/IdGarcomCancela", "7"},
      {"ContaCliente/Itens/Item/MesaOrigem", "9"},
      {"ContaCliente/Itens/Item/GarcomNome", "Maria"},
      {"ContaCliente/Itens/Item/Observacao", "desistiu"},
  };
  EXPECT_EQ(conta.folhas, esperado);

  // NULL times are written as 30/12/1899 00:00:00, day zero of TDateTime, and not left empty. The
  // RelatorioGerencial group is present even though this account has no such report.
  const Folhas sem_itens = {
      {"ContaCliente/IdConta", "4712"},
      {"ContaCliente/Mesa", "0"},
      {"ContaCliente/IdGarcom", "0"},
      {"ContaCliente/Situacao", "F"},
      {"ContaCliente/PediuConta", "N"},  // the column's default
      {"ContaCliente/MesaSuja", "N"},
      {"ContaCliente/DtHrAbertua", "30/12/1899 00:00:00"},
      {"ContaCliente/DtHrFechamento", "30/12/1899 00:00:00"},
      {"ContaCliente/ValorTotal", "0.00"},
      {"ContaCliente/CNPJ", ""},
      {"ContaCliente/QuantidadePessoas", "0"},
      {"ContaCliente/RelatorioGerencial/COO", "0"},
      {"ContaCliente/RelatorioGerencial/EcfNumeroSerie", ""},
      {"ContaCliente/CupomFiscal/COO", "124"},
      {"ContaCliente/CupomFiscal/CCF", "0"},
      {"ContaCliente/CupomFiscal/EcfNumeroSerie", ""},
  };
  const teste::DocumentoLido sem = Documento("CC_000004712.XML");
  EXPECT_EQ(sem.folhas, sem_itens);
  // The list of elements is searched too, because an account without items must not have even an
  // empty Itens.
  EXPECT_EQ(std::count(sem.elementos.begin(), sem.elementos.end(), "ContaCliente/Itens"), 0);

  // One line for each file, in the order of the account numbers; the two accounts passed over
  // leave no trace.
  EXPECT_EQ(Log(), (std::vector<std::string>{"RECEBER    = GRAVAÇÃO CONTA CLIENTE NÚMERO: 000004711",
                                             "RECEBER    = GRAVAÇÃO CONTA CLIENTE NÚMERO: 000004712"}));
  // Clearing the log first makes the empty log below speak for the second run alone. Both accounts
  // now hold 'S', so nothing is selected.
  LimparLog();
  Exportar();
  EXPECT_TRUE(Log().empty());
}

TEST_F(EnviarContasClienteTest, AllNullRowGivesZerosAndEmpties) {
  // A database whose account table takes NULL everywhere but in the selection's columns.
  Sql("DROP TABLE TB_CONTA_CLIENTE");
  // This table has no defaults, unlike the usual one, so a column left out of the INSERT really
  // holds NULL.
  Sql("CREATE TABLE TB_CONTA_CLIENTE (ID_CONTACLIENTE INTEGER, ID_MESA INTEGER, ID_GARCOM INTEGER, SITUACAO CHAR(1), "
      "PEDIU_CONTA CHAR(1), MESA_SUJA CHAR(1), DTHR_ABERTURA TIMESTAMP, DTHR_FECHAMENTO TIMESTAMP, "
      "VL_TOTAL NUMERIC(15,2), CNPJ VARCHAR(20), QT_PESSOAS INTEGER, RG_COO INTEGER, RG_NUMSERIE VARCHAR(20), "
      "CF_COO INTEGER, CF_CCF INTEGER, CF_NUMSERIE VARCHAR(20), ENVIADO CHAR(1))");
  // Only the two columns that decide the selection are filled; even the account number is NULL.
  Sql("INSERT INTO TB_CONTA_CLIENTE (SITUACAO, ENVIADO) VALUES ('F', 'N')");
  Exportar();
  // A NULL number counts as 0, which gives nine zeros in the name. The assertion stops the test
  // here if the file is missing, since the lines below read it.
  ASSERT_EQ(Arquivos(Receber()), std::vector<std::string>{"CC_000000000.XML"});
  // PediuConta and MesaSuja are empty here but "N" for account 4712: that N came from the column's
  // default, and the export puts nothing in its place.
  const Folhas esperado = {
      {"ContaCliente/IdConta", "0"},
      {"ContaCliente/Mesa", "0"},
      {"ContaCliente/IdGarcom", "0"},
      {"ContaCliente/Situacao", "F"},
      {"ContaCliente/PediuConta", ""},
      {"ContaCliente/MesaSuja", ""},
      {"ContaCliente/DtHrAbertua", "30/12/1899 00:00:00"},
      {"ContaCliente/DtHrFechamento", "30/12/1899 00:00:00"},
      {"ContaCliente/ValorTotal", "0.00"},
      {"ContaCliente/CNPJ", ""},
      {"ContaCliente/QuantidadePessoas", "0"},
      {"ContaCliente/RelatorioGerencial/COO", "0"},
      {"ContaCliente/RelatorioGerencial/EcfNumeroSerie", ""},
      {"ContaCliente/CupomFiscal/COO", "0"},
      {"ContaCliente/CupomFiscal/CCF", "0"},
      {"ContaCliente/CupomFiscal/EcfNumeroSerie", ""},
  };
  EXPECT_EQ(Documento("CC_000000000.XML").folhas, esperado);
  // The log line shows the same zeros as the file name, and a single line means that the row was
  // written once.
  EXPECT_EQ(Log(), std::vector<std::string>{"RECEBER    = GRAVAÇÃO CONTA CLIENTE NÚMERO: 000000000"});
}

}  // namespace
