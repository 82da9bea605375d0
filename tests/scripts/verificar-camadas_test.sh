#!/usr/bin/env bash
# Runs scripts/verificar-camadas on small src/ trees made here, each with one fault or none, and
# checks that it passes or fails as it must, naming the file at fault. Run by CTest.
#
#   verificar-camadas_test.sh PATH/OF/verificar-camadas
set -euo pipefail
script=${1:?usage: verificar-camadas_test.sh PATH/OF/verificar-camadas}
raiz=$(mktemp -d)
trap 'rm -rf "$raiz"' EXIT
falhas=0

# A tree that passes: two layers, each unit including its own layer and the one below.
arvore() {
  rm -rf "$raiz/src"
  mkdir -p "$raiz/src/base" "$raiz/src/platform"
  printf '#pragma once\n' >"$raiz/src/base/Texto.h"
  printf '#include "base/Texto.h"\n' >"$raiz/src/base/Texto.cpp"
  printf '#pragma once\n#include "base/Texto.h"\n' >"$raiz/src/platform/Arquivo.h"
  printf '#include "platform/Arquivo.h"\n#include <string>\n#include <sys/stat.h>\n#include <unistd.h>\n' \
    >"$raiz/src/platform/Arquivo.cpp"
}

# A file of `n` lines under src/; with a third argument, its last line has no line break.
linhas() {
  local arquivo=$raiz/src/$1 n=$2
  awk -v n="$n" 'BEGIN { for (i = 1; i <= n; ++i) print "// linha " i }' >"$arquivo"
  if [ $# -gt 2 ]; then truncate -s -1 "$arquivo"; fi
}

# Runs the check on the tree: `esperado` its exit status, then the lines its output must hold.
conferir() {
  local nome=$1 esperado=$2
  shift 2
  local saida rc=0
  saida=$(bash "$script" "$raiz" 2>&1) || rc=$?
  local ok=1
  [ "$rc" -eq "$esperado" ] || ok=0
  local linha
  for linha in "$@"; do
    grep -qxF -- "$linha" <<<"$saida" || ok=0
  done
  if [ "$ok" -eq 1 ]; then
    echo "ok: $nome"
  else
    echo "FAILED: $nome: exit status $rc (expected $esperado), output:"
    echo "$saida"
    falhas=$((falhas + 1))
  fi
}

arvore
conferir "a tree within the rules passes" 0 \
  "verificar-camadas: every include goes down the order base platform db service exchange upgrade import export backoffice app; no file over 600 lines; no system header outside src/platform"

arvore
linhas base/Longo.cpp 600
linhas platform/Longo.h 600 sem-quebra
conferir "files of 600 lines pass" 0

arvore
linhas base/Longo.cpp 601
conferir "a file of 601 lines fails, named with its length" 1 \
  "src/base/Longo.cpp: 601 lines, over the limit of 600" \
  "verificar-camadas: 1 file(s) over 600 lines"

arvore
linhas platform/Longo.h 950 sem-quebra
linhas base/Longo.cpp 601
conferir "every long file is named, a last line without a break counted" 1 \
  "src/base/Longo.cpp: 601 lines, over the limit of 600" \
  "src/platform/Longo.h: 950 lines, over the limit of 600" \
  "verificar-camadas: 2 file(s) over 600 lines"

arvore
printf '#include "platform/Arquivo.h"\n' >>"$raiz/src/base/Texto.cpp"
conferir "an include of a layer above fails" 1 \
  "src/base/Texto.cpp:2: layer base includes platform, which is above it" \
  "verificar-camadas: 1 include(s) out of the order base platform db service exchange upgrade import export backoffice app"

arvore
printf '#include "outra/Coisa.h"\n' >>"$raiz/src/platform/Arquivo.cpp"
linhas platform/Longo.cpp 700
conferir "a foreign include and a long file are both reported" 1 \
  "src/platform/Arquivo.cpp:5: includes \"outra/...\", which is not a layer of src/" \
  "src/platform/Longo.cpp: 700 lines, over the limit of 600"

arvore
mkdir -p "$raiz/src/service" "$raiz/src/app"
printf '#include <string>\n#include  <sys/stat.h>\n' >"$raiz/src/service/Log.cpp"
printf '#pragma once\n#include <unistd.h>\n#include <cstdio>\n' >"$raiz/src/base/Texto.h"
printf '#include <fcntl.h>\n#include <dirent.h>\n' >"$raiz/src/app/Pastas.cpp"
conferir "a system header outside src/platform fails, each named with its line" 1 \
  "src/app/Pastas.cpp:1: includes <fcntl.h>, a system header that only src/platform may include" \
  "src/app/Pastas.cpp:2: includes <dirent.h>, a system header that only src/platform may include" \
  "src/base/Texto.h:2: includes <unistd.h>, a system header that only src/platform may include" \
  "src/service/Log.cpp:2: includes <sys/stat.h>, a system header that only src/platform may include" \
  "verificar-camadas: 4 system header(s) outside src/platform"

arvore
mkdir -p "$raiz/src/app"
printf '#include <sys/wait.h>\n#include <pwd.h>\n' >"$raiz/src/app/Verificacao.cpp"
printf '#include <cstdio>\n#include <time.h>\n' >"$raiz/src/base/Texto.cpp"
conferir "the installation's checks get no exemption; the C library's own headers pass" 1 \
  "src/app/Verificacao.cpp:1: includes <sys/wait.h>, a system header that only src/platform may include" \
  "src/app/Verificacao.cpp:2: includes <pwd.h>, a system header that only src/platform may include" \
  "verificar-camadas: 2 system header(s) outside src/platform"

if [ "$falhas" -gt 0 ]; then
  echo "verificar-camadas_test: $falhas case(s) failed"
  exit 1
fi
echo "verificar-camadas_test: every case as expected"
