var currentGatewayUrl = "@ORVA_DEFAULT_GATEWAY_URL@";
