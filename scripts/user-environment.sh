# Sourced by the test commands: the variables a build machine sets and a user's machine does not,
# the certificate bundles tools are pointed at (SSL_CERT_FILE, SSL_CERT_DIR, CURL_CA_BUNDLE,
# GRPC_DEFAULT_SSL_ROOTS_FILE_PATH, ...) and the proxies (https_proxy, NO_PROXY, ...). The tests run
# without them, so that a developer's run sees what a user's sees; a test that needs one sets its own.
drovo_unset_machine_variables() {
    local name unset=()
    for name in $(compgen -e); do
        case "$name" in
            *_proxy | *_PROXY | SSL_CERT_* | *_SSL_CERT_FILE | *CA_BUNDLE | *CA_CERTS* | *SSL_CAINFO | \
                GRPC_DEFAULT_SSL_ROOTS_FILE_PATH | PIP_CERT)
                unset "$name"
                unset+=("$name")
                ;;
        esac
    done
    if [ "${#unset[@]}" -ne 0 ]; then
        echo "The tests run without this machine's ${unset[*]}"
    fi
}
