// The client import, end to end, against the per-statement floor and the one-transaction limit
// in the same run.
//
// Ours: AtualizarTabelaClientes on a tb_clientes.xml in ARQUIVOS/ENVIAR of a temporary base
// folder: locating, validating against schemas/tb_clientes.xsd, reading every "cliente" and
// writing it with the import's UPDATE OR INSERT (on the import's statement queue, which runs the
// statement on a worker thread while the next record is read), then deleting the file. The
// validation pass must end before the first write, so its time counts in full. Ours runs twice:
// grouped (GravacaoEmGrupo=1 in the base folder's config.ini: short transactions of many
// statements) and per statement (GravacaoEmGrupo=0: a commit per statement), for information.
// The floor: the same statement and the same values (already in the connection's character
// set), bound by hand on the Firebird OO API in one transaction with the autocommit option (a
// commit per statement), no XML at all. The limit: the floor's statement and values in one
// explicit transaction per batch, committed at its end. All prepare their statement once per
// batch.
//
// The database's forced writes are on, as the shops run it (every commit waits for the disk);
// ORV_BENCH_FORCED_WRITES=0 turns them off. The sides that commit every statement are slow
// there, so they write a tenth of the clients unless told otherwise; the figures are rows per
// second. The rounds turn the order of the four sides; in each, a side inserts a batch of new
// clients and then updates the same clients. Printed: the four rates side by side, ours grouped
// over the floor and over the limit, and their spread per round.
//
// Then, unless told otherwise, a client file of the given size is imported whole, grouped, and
// the peak memory of the process (its high-water resident set) is printed before and after. That
// part measures memory, not the disk: it turns forced writes off, so a large file stays quick.
//
//   importar_clientes_bench [clients=20000] [megabytes=100] [per-statement clients=clients/10]
//                            (needs ORVENDO_TEST_SYSDBA_PASSWORD)
#include <firebird/Interface.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "db/Firebird.h"
#include "import/ReceberClientes.h"
#include "service/uDiretorios.h"
#include "service/uFuncoes.h"
#include "base/uTexto.h"
#include "support/BancadaImportacao.h"
#include "support/BancoTeste.h"

using namespace Firebird;

namespace {

namespace fs = std::filesystem;

// The statement of the import, with positional markers for the floor.
const char* kSql =
    "UPDATE OR INSERT INTO TB_CLIENTE (ID_CLIENTE, SITUACAO, NOME, VL_LIMITE, TIPO_PESSOA, CPF_CNPJ, "
    "TELEFONE, ENDERECO, COMPLEMENTO, BAIRRO, CIDADE, UF, CEP, DT_ALTERACAO, OBSERVACAO) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP, ?)";

// Element names in the order of the statement's markers; "vl_limite" (index 3) is a decimal.
const std::array<const char*, 14> kElementos = {"codigo",   "situacao", "nome",     "vl_limite",   "tipo_pessoa",
                                                "cpf_cnpj", "telefone", "endereco", "complemento", "bairro",
                                                "cidade",   "uf",       "cep",      "observacao"};

// The values of one client, as text (UTF-8), in the order above.
std::array<std::string, 14> Cliente(long id, size_t observacao) {
  std::string obs = "Cliente desde 2019; prefere entrega à tarde. ";
  while (obs.size() < observacao) obs += "Observação de cadastro " + std::to_string(id) + ". ";
  obs = uTexto::PrimeirosCaracteres(obs, std::min<size_t>(observacao, 500));
  return {std::to_string(id),
          id % 7 ? "A" : "I",
          "Cliente Conceição " + std::to_string(id),
          std::to_string(id % 5000) + ".50",
          id % 2 ? "F" : "J",
          std::to_string(10000000000L + id),
          "(11) 5555-" + std::to_string(1000 + id % 9000),
          "Rua das Acácias, " + std::to_string(id % 3000),
          "Sala " + std::to_string(id % 40),
          "Jardim São Luís",
          "São Paulo",
          "SP",
          "04000-000",
          obs};
}

void EscreverCliente(std::ostream& out, const std::array<std::string, 14>& v) {
  out << "<cliente>";
  for (size_t k = 0; k < v.size(); ++k) out << '<' << kElementos[k] << '>' << v[k] << "</" << kElementos[k] << '>';
  out << "</cliente>\n";
}

void EscreverArquivo(const std::string& caminho, long primeiro, long quantos) {
  std::ofstream out(caminho, std::ios::binary | std::ios::trunc);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<clientes>\n";
  for (long id = primeiro; id < primeiro + quantos; ++id) EscreverCliente(out, Cliente(id, 60));
  out << "</clientes>\n";
}

// CPU seconds of this process (all its threads) so far.
double SegundosCpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// The floor and the limit: one attachment for the whole run, the statement prepared once per
// batch, every value bound by hand from the input metadata. The floor writes in one autocommit
// transaction kept for the whole run; the limit in one transaction per batch, committed at its end.
class Piso {
 public:
  explicit Piso(const db::ParametrosConexao& p)
      : FMaster(fb_get_master_interface()), FS(FMaster->getStatus()), FSt(FS) {
    FAtt = teste::Anexar(FMaster, FS, p);
    FTra = teste::IniciarTransacao(FMaster, FAtt, FSt, true);
  }
  ~Piso() {
    FTra->commit(&FSt);
    FAtt->detach(&FSt);
    FS->dispose();
  }

  // Writes the clients (values already in WIN1252), each committed on its own or, with
  // `uma_transacao`, all in one transaction; returns the seconds taken.
  double Gravar(const std::vector<std::array<std::string, 14>>& clientes, bool uma_transacao) {
    const auto t0 = std::chrono::steady_clock::now();
    ITransaction* tra = uma_transacao ? teste::IniciarTransacao(FMaster, FAtt, FSt, false) : FTra;
    IStatement* stmt = FAtt->prepare(&FSt, tra, 0, kSql, 3, IStatement::PREPARE_PREFETCH_METADATA);
    teste::Checar(FS, "floor prepare");
    IMessageMetadata* meta = stmt->getInputMetadata(&FSt);
    const unsigned n = meta->getCount(&FSt);
    std::vector<unsigned> tipo(n), tamanho(n), deslocamento(n), nulo(n);
    std::vector<int> escala(n);
    for (unsigned k = 0; k < n; ++k) {
      tipo[k] = meta->getType(&FSt, k) & ~1u;
      tamanho[k] = meta->getLength(&FSt, k);
      deslocamento[k] = meta->getOffset(&FSt, k);
      nulo[k] = meta->getNullOffset(&FSt, k);
      escala[k] = meta->getScale(&FSt, k);
    }
    std::string buf(meta->getMessageLength(&FSt), '\0');
    char* b = buf.data();
    for (const auto& v : clientes) {
      for (unsigned k = 0; k < n; ++k) {
        char* campo = b + deslocamento[k];
        *reinterpret_cast<short*>(b + nulo[k]) = 0;
        switch (tipo[k]) {
          case SQL_LONG: {
            const int32_t i = std::atoi(v[k].c_str());
            std::memcpy(campo, &i, 4);
            break;
          }
          case SQL_INT64: {  // NUMERIC(15,2): the value scaled
            double d = std::strtod(v[k].c_str(), nullptr);
            for (int e = escala[k]; e < 0; ++e) d *= 10;
            const int64_t i = static_cast<int64_t>(d + (d < 0 ? -0.5 : 0.5));
            std::memcpy(campo, &i, 8);
            break;
          }
          case SQL_TEXT: {  // CHAR(n): blank-padded
            const size_t len = std::min<size_t>(v[k].size(), tamanho[k]);
            std::memcpy(campo, v[k].data(), len);
            std::memset(campo + len, ' ', tamanho[k] - len);
            break;
          }
          case SQL_VARYING: {
            const uint16_t len = static_cast<uint16_t>(std::min<size_t>(v[k].size(), tamanho[k]));
            std::memcpy(campo, &len, 2);
            std::memcpy(campo + 2, v[k].data(), len);
            break;
          }
          default:
            std::fprintf(stderr, "floor: parameter %u of unexpected type %u\n", k, tipo[k]);
            std::exit(1);
        }
      }
      stmt->execute(&FSt, tra, meta, b, nullptr, nullptr);
      teste::Checar(FS, "floor execute");
    }
    meta->release();
    stmt->free(&FSt);
    if (uma_transacao) {
      tra->commit(&FSt);  // releases the transaction
      teste::Checar(FS, "limit commit");
    }
    return teste::Segundos(t0);
  }

 private:
  IMaster* FMaster;
  IStatus* FS;
  CheckStatusWrapper FSt;
  IAttachment* FAtt = nullptr;
  ITransaction* FTra = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  const long clientes = argc > 1 ? std::atol(argv[1]) : 20000;
  const long megabytes = argc > 2 ? std::atol(argv[2]) : 100;
  const long clientes_por_comando = argc > 3 ? std::atol(argv[3]) : clientes / 10;
  if (!std::getenv("ORVENDO_TEST_SYSDBA_PASSWORD")) {
    std::fprintf(stderr, "set ORVENDO_TEST_SYSDBA_PASSWORD\n");
    return 2;
  }
  teste::PastaTemporaria base;
  uDiretorios::DefinirDiretorioAplicacao(base.Caminho());
  const std::string fontes = fs::path(__FILE__).parent_path().parent_path().string();
  fs::copy_file(fontes + "/schemas/tb_clientes.xsd", uDiretorios::DiretorioSchemas() + "tb_clientes.xsd");
  const std::string arquivo = uDiretorios::DiretorioEnviar() + "tb_clientes.xml";

  teste::BancoTeste banco;
  const db::ParametrosConexao p = banco.Parametros();
  const bool forced_writes = teste::AjustarForcedWrites(p, true);

  // Each side writes its batch of clients twice (insert, then update): two rows per client.
  std::vector<teste::TRede> redes = teste::Redes(p);
  std::vector<std::unique_ptr<db::Conexao>> conexoes;
  std::vector<std::unique_ptr<Piso>> pisos;
  for (const teste::TRede& rede : redes) {
    conexoes.push_back(std::make_unique<db::Conexao>(rede.parametros));
    conexoes.back()->Abrir();
    pisos.push_back(std::make_unique<Piso>(rede.parametros));
  }
  std::vector<std::array<double, 4>> cpu(redes.size());
  const std::vector<teste::Placar> placares = teste::RodarLados(
      redes, 5, clientes, clientes_por_comando, 2.0, [&](size_t n, teste::Lado lado, long primeiro, long quantos) {
        const size_t i = static_cast<size_t>(lado);
        double s = 0;
        if (lado == teste::Lado::Piso || lado == teste::Lado::Limite) {
          std::vector<std::array<std::string, 14>> lote;
          lote.reserve(static_cast<size_t>(quantos));
          for (long id = primeiro; id < primeiro + quantos; ++id) {
            auto v = Cliente(id, 60);
            for (auto& texto : v) texto = uTexto::Para8Bits(texto, uTexto::TCharSet::WIN1252);
            lote.push_back(std::move(v));
          }
          const bool uma_transacao = lado == teste::Lado::Limite;
          const double c0 = SegundosCpu();
          s = pisos[n]->Gravar(lote, uma_transacao) + pisos[n]->Gravar(lote, uma_transacao);  // insert, then update
          cpu[n][i] += SegundosCpu() - c0;
        } else {
          teste::DefinirGravacaoEmGrupo(lado == teste::Lado::Agrupado);
          for (int vez = 0; vez < 2; ++vez) {  // insert, then update
            EscreverArquivo(arquivo, primeiro, quantos);
            const double c0 = SegundosCpu();
            s += teste::Importar(&ReceberClientes::AtualizarTabelaClientes, *conexoes[n], arquivo);
            cpu[n][i] += SegundosCpu() - c0;
          }
        }
        return s;
      });
  std::printf("clients: 15 columns, half inserts, half updates. Ours: AtualizarTabelaClientes (validate, read,\n");
  std::printf("  write, delete the file); the floor and the limit: the statement alone on the OO API.\n");
  for (size_t n = 0; n < redes.size(); ++n) {
    placares[n].Imprimir(forced_writes, redes[n].nome, n == 0 ? 1.5 : 8.0);
    std::printf("client CPU per 1000 rows:");
    for (teste::Lado lado : teste::kLados) {
      static const char* const kNomes[] = {"floor", "ours grouped", "ours per statement", "limit"};
      const size_t i = static_cast<size_t>(lado);
      std::printf("%s %s %.1f ms", i ? "," : "", kNomes[i], 1000 * 1000 * cpu[n][i] / placares[n].Linhas(lado));
    }
    std::printf("\n");
    conexoes[n]->Fechar();
  }
  pisos.clear();
  if (placares.size() > 1) teste::ImprimirRedes(placares[0], placares[1]);

  db::Conexao conexao(p);
  conexao.Abrir();
  if (megabytes > 0) {
    // A large file of full clients (long observations), imported once, grouped.
    // This part measures memory, not the disk: forced writes off keeps a large file's import short.
    teste::DefinirGravacaoEmGrupo(true);
    teste::DefinirForcedWrites(p, false);
    long total = 0;
    {
      std::ofstream out(arquivo, std::ios::binary | std::ios::trunc);
      out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<clientes>\n";
      const long limite = megabytes * 1024 * 1024;
      while (static_cast<long>(out.tellp()) < limite) EscreverCliente(out, Cliente(50000000L + ++total, 480));
      out << "</clientes>\n";
    }
    const double tamanho = static_cast<double>(fs::file_size(arquivo)) / (1024 * 1024);
    const long antes = teste::PicoMemoriaKb();
    const double s = teste::Importar(&ReceberClientes::AtualizarTabelaClientes, conexao, arquivo);
    const long depois = teste::PicoMemoriaKb();
    std::printf("large file: %.1f MB, %ld clients, imported grouped, forced writes off, in %.1f s (%.0f rows/s)\n",
                tamanho, total, s, total / s);
    std::printf("peak resident memory of the process: %.1f MB before the import, %.1f MB after\n", antes / 1024.0,
                depois / 1024.0);
  }
  conexao.Fechar();
  uDiretorios::DefinirDiretorioAplicacao("");
  return 0;
}
